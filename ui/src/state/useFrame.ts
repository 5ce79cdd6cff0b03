// The frame around the pages: the page shown, the busy label, the error banner and the passing
// notice, with the one way to run work under a busy label.
import { useEffect, useMemo, useRef, useState } from 'react';
import { errorText } from '../api';
import type { FrameContextValue, PageId } from './context';
import { NOTICE_MS } from './lifecycle';

export const ignore = () => {};
// A failure as the error banner shows it.
export const failureText = (e: unknown) => errorText(e) ?? String(e);

export type FrameActions = Pick<FrameContextValue, 'setPage' | 'setBusy' | 'setError' | 'run'> & {
  showNotice: (text: string) => void;
};

export function useFrame() {
  const [page, setPage] = useState<PageId>('extract');
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const noticeTimer = useRef<ReturnType<typeof setTimeout>>();

  const actions = useMemo<FrameActions>(
    () => ({
      setPage,
      setBusy,
      setError,
      showNotice: (text) => {
        clearTimeout(noticeTimer.current);
        setNotice(text);
        noticeTimer.current = setTimeout(() => setNotice(null), NOTICE_MS);
      },
      run: async (label, work) => {
        setBusy(label);
        setError(null);
        try {
          return await work();
        } catch (e) {
          setError(failureText(e));
          return undefined;
        } finally {
          setBusy(null);
        }
      },
    }),
    [],
  );

  useEffect(() => () => clearTimeout(noticeTimer.current), []);

  return { page, busy, error, notice, actions };
}
