// Progress of a page's long jobs: the one bar every page draws, and the subscription that keeps
// only the page's own job's progress from an event that other jobs share.
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { listenPayload, type ProgressPayload } from '../api';

// As wide as the share done; full and pulsing when the step has no share.
// The caption is told where the fill ends, so its letters can take the ink over the fill and the
// body colour over the track.
export function ProgressBar({ width, indet = false, text, className }: { width: number; indet?: boolean; text: string; className?: string }) {
  const done = `${indet ? 100 : width}%`;
  return (
    <div className={className ? `progress ${className}` : 'progress'}>
      <div className={indet ? 'fill indet' : 'fill'} style={{ width: done }} />
      <span className="caption" style={{ '--done': done } as CSSProperties}>
        {text}
      </span>
    </div>
  );
}

// A run's progress as the backend reports it: its message under the bar.
export function RunProgress({ prog }: { prog: ProgressPayload }) {
  const indet = prog.pct === null || prog.pct === undefined;
  return <ProgressBar width={prog.pct ?? 100} indet={indet} text={prog.msg} />;
}

// The bar of a run in its own room, which stays while no run (null) is going.
export function RunProgressSlot({ prog }: { prog: ProgressPayload | null }) {
  return <div className="progress-slot">{prog && <RunProgress prog={prog} />}</div>;
}

// Follows `event` for the page's life; a payload counts only while its job id is `jobRef.current`.
export function useJobProgress(event: string) {
  const [prog, setProg] = useState<ProgressPayload | null>(null);
  const jobRef = useRef<string | null>(null);
  useEffect(() => {
    const unlisten = listenPayload<ProgressPayload>(event, (p) => {
      if (p.job_id === jobRef.current) setProg(p);
    });
    return () => {
      unlisten.then((stop) => stop()).catch(() => {});
    };
  }, [event]);
  return { prog, setProg, jobRef };
}
