// Reference lines beside each shown engine's overlapping text, character by character.
import { formatTime } from '../../format';
import type { BenchRun } from '../../api';
import { resultKey } from './bench';
import { diffLine } from './diff';

export function BenchDiffView({ run, hidden }: { run: BenchRun; hidden: Set<string> }) {
  const reference = run.reference ?? [];
  const engines = run.results.filter((r) => r.ok && !hidden.has(resultKey(r)));
  return (
    <div className="cmp">
      <div className="cmp-col">
        <h3>정답 자막</h3>
        {reference.map((c, i) => (
          <div className="cmp-line" key={i}>
            <span className="muted small">{formatTime(c.start_ms)}</span> {diffLine(c, [], run.strip_annotations).ref}
          </div>
        ))}
      </div>
      {engines.map((r) => (
        <div className="cmp-col" key={resultKey(r)}>
          <h3>{r.engine_name}</h3>
          {reference.map((c, i) => {
            const line = diffLine(c, r.cues, run.strip_annotations);
            return (
              <div className="cmp-line" key={i}>
                <span className="muted small">{formatTime(c.start_ms)}</span>{' '}
                {line.segments === null ? (
                  <span className="muted">—</span>
                ) : (
                  <>
                    {line.segments.map((s, k) =>
                      s.t === 'same' ? (
                        <span key={k}>{s.text}</span>
                      ) : s.t === 'del' ? (
                        <span key={k} className="diff-del" title="정답에만 있는 글자">
                          {s.text}
                        </span>
                      ) : (
                        <span key={k} className="diff-ins" title="모델이 추가한 글자">
                          {s.text}
                        </span>
                      ),
                    )}
                    {line.rate > 0 && <span className="diff-cer muted small"> {Math.round(line.rate * 100)}%</span>}
                  </>
                )}
              </div>
            );
          })}
        </div>
      ))}
    </div>
  );
}
