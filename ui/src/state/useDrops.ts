// Files dropped on the window: projects open, videos are probed, subtitles imported, one after the
// other; the overlay shows while a drag is over the window.
import { useEffect, useState } from 'react';
import { api, rememberDir } from '../api';
import { onFileDrag } from '../platform/shell';
import { DROP_PAUSE_MS, UNSUPPORTED_DROP, dropLogText, orderDrop } from './lifecycle';
import { type FrameActions, ignore } from './useFrame';
import type { DocumentActions } from './useProjectDocument';

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function useDrops(doc: DocumentActions, frame: FrameActions) {
  const [dragging, setDragging] = useState(false);

  // The subscriptions follow the component.
  useEffect(() => {
    const { run, setError, setPage } = frame;
    const dropFiles = async (paths: string[]) => {
      // The state as it was when the drop arrived: a video dropped after another one sees the
      // project that was open then.
      const open = doc.renderedProject();
      const files = orderDrop(paths);
      if (files.length === 0) {
        setError(UNSUPPORTED_DROP);
        return;
      }
      api.logMessage('info', 'drop', dropLogText(files)).catch(ignore);
      for (const file of files) {
        if (file.kind === 'project') {
          const loaded = await doc.loadProjectFile(file.path);
          if (loaded) setPage(loaded.cues.length > 0 ? 'workshop' : 'extract');
          return;
        }
        rememberDir(file.path);
        if (file.kind === 'video') {
          const video = await run('영상 분석 중', () => api.probeVideo(file.path));
          if (video) {
            doc.setVideoOn(open, video);
            setPage('extract');
          }
        } else {
          const cues = await run('자막 불러오는 중', () => api.importSubtitle(file.path));
          if (cues) {
            doc.setCues(cues);
            setPage('translate');
          }
        }
        await sleep(DROP_PAUSE_MS);
      }
    };
    const subscription = onFileDrag({
      enter: () => setDragging(true),
      leave: () => setDragging(false),
      drop: (paths) => {
        setDragging(false);
        void dropFiles(paths);
      },
    });
    return () => {
      subscription.then((stop) => stop(), ignore);
    };
  }, [doc, frame]);

  return dragging;
}
