// Autosave of a changed project and the recovery file it leaves: offered at start-up, restored or
// discarded.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Project } from '../api';
import { api } from '../api';
import type { AppContextValue } from './context';
import { AUTOSAVE_MS } from './lifecycle';
import type { FrameActions } from './useFrame';
import { ignore } from './useFrame';
import type { DocumentActions } from './useProjectDocument';

export type RecoveryActions = Pick<AppContextValue, 'restoreRecovery' | 'discardRecovery'> & {
  // Looks for a recovery file and offers it.
  offerRecovery: () => void;
};

export function useRecovery(project: Project | null, dirty: boolean, doc: DocumentActions, frame: FrameActions) {
  const [recovery, setRecovery] = useState<Project | null>(null);
  const latest = useRef(recovery);
  latest.current = recovery;

  const actions = useMemo<RecoveryActions>(
    () => ({
      offerRecovery: () => {
        api.loadRecovery().then((r) => setRecovery(r ?? null), ignore);
      },
      restoreRecovery: () => {
        const restored = latest.current;
        if (!restored) return;
        doc.openLoaded(restored, null, true);
        setRecovery(null);
        frame.setPage('workshop');
      },
      discardRecovery: async () => {
        await api.clearRecovery().catch(ignore);
        setRecovery(null);
      },
    }),
    [doc, frame],
  );

  // Autosave 2 s after the last change of a changed project.
  useEffect(() => {
    if (!project || !dirty) return;
    const timer = setTimeout(() => api.autosave(project).catch(ignore), AUTOSAVE_MS);
    return () => clearTimeout(timer);
  }, [project, dirty]);

  return { recovery, actions };
}
