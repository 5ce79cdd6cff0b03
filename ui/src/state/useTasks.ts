// The background tasks (downloads, installs, runs) by key, with the progress the backend reports
// for models and environments.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { ProgressPayload } from '../api';
import { listenPayload } from '../api';
import type { TaskState, TasksContextValue } from './context';
import { applyEnvProgress, applyModelProgress, withoutTask } from './lifecycle';
import { failureText, ignore } from './useFrame';

export type TaskActions = Pick<TasksContextValue, 'startTask' | 'setTask'>;

export function useTasks(setError: (text: string | null) => void) {
  const [tasks, setTasks] = useState<Record<string, TaskState>>({});
  const [taskVersion, setTaskVersion] = useState(0);
  // Task key -> environment id, for tasks that wait on an environment set-up.
  const envOf = useRef(new Map<string, string>());

  const actions = useMemo<TaskActions>(
    () => ({
      startTask: (key, work, envId) => {
        if (envId) envOf.current.set(key, envId);
        setTasks((t) => ({ ...t, [key]: 'pending' }));
        Promise.resolve()
          .then(work)
          .catch((e) => setError(failureText(e)))
          .finally(() => {
            envOf.current.delete(key);
            setTasks((t) => withoutTask(t, key));
            setTaskVersion((v) => v + 1);
          });
      },
      setTask: (key, value) => setTasks((t) => (value === null ? withoutTask(t, key) : { ...t, [key]: value })),
    }),
    [setError],
  );

  // The subscriptions follow the component.
  useEffect(() => {
    const subscriptions = [
      listenPayload<ProgressPayload>('model-progress', (p) => setTasks((t) => applyModelProgress(t, p))),
      listenPayload<ProgressPayload>('env-progress', (p) => setTasks((t) => applyEnvProgress(t, p, envOf.current))),
    ];
    return () => subscriptions.forEach((s) => s.then((stop) => stop(), ignore));
  }, []);

  return { tasks, taskVersion, actions };
}
