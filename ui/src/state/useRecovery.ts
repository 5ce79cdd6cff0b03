// Autosave of a changed project and the recovery file it leaves: offered at start-up, restored or
// discarded.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Project } from '../api';
import { api } from '../api';
import type { FrameContextValue } from './context';
import { AutosaveArgs } from './autosaveArgs';
import { AUTOSAVE_MS } from './lifecycle';
import type { FrameActions } from './useFrame';
import { ignore } from './useFrame';
import type { DocumentActions } from './useProjectDocument';

// How long before an autosave its text starts to be made, and the longest slice of that work.
const PREPARE_MS = 1000;
const SLICE_MS = 4;

export type RecoveryActions = Pick<FrameContextValue, 'restoreRecovery' | 'discardRecovery'> & {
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

  // Autosave 2 s after the last change of a changed project. Its text is made in short slices during
  // the second before (made at once, a long project's held the page), so the autosave only sends it.
  useEffect(() => {
    if (!project || !dirty) return;
    const args = new AutosaveArgs(project);
    let slice: ReturnType<typeof setTimeout> | undefined;
    const work = () => {
      if (!args.work(performance.now() + SLICE_MS)) slice = setTimeout(work, 0);
    };
    const early = setTimeout(work, AUTOSAVE_MS - PREPARE_MS);
    const timer = setTimeout(() => {
      clearTimeout(slice);
      let json: Blob | undefined;
      try {
        json = args.finish();
      } catch {
        // the bridge makes the text itself and answers its failure
      }
      api.autosave(project, json).catch(ignore);
    }, AUTOSAVE_MS);
    return () => {
      clearTimeout(early);
      clearTimeout(slice);
      clearTimeout(timer);
    };
  }, [project, dirty]);

  return { recovery, actions };
}
