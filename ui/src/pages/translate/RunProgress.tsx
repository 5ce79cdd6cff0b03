// The progress bar of a run: as wide as the share done, full and pulsing when the step has none.
import type { ProgressPayload } from '../../api';

export function RunProgress({ prog }: { prog: ProgressPayload }) {
  const indet = prog.pct === null || prog.pct === undefined;
  return (
    <div className="progress">
      <div className={indet ? 'fill indet' : 'fill'} style={{ width: `${indet ? 100 : prog.pct}%` }} />
      <span className="caption">{prog.msg}</span>
    </div>
  );
}
