// The card of a run's result: the table of measures with the best values marked, the notes on
// how they are measured, and the recognised texts beside the reference (as a character diff or
// raw lists) for the models the user keeps shown.
import type { ReactNode } from 'react';
import type { BenchResult, BenchRun } from '../../api';
import { formatTime } from '../../format';
import { bestValue, isBest, resultKey, type MarkedField } from './bench';
import { BenchDiffView } from './BenchDiffView';
import { formatMetric, NOT_MEASURED } from './metrics';

export type ResultView = 'diff' | 'raw';

const percent = (v: number | null, decimals: number): ReactNode =>
  v === null || v === undefined ? NOT_MEASURED : `${(v * 100).toFixed(decimals)}%`;

interface ResultCardProps {
  run: BenchRun;
  view: ResultView;
  setView: (v: ResultView) => void;
  hidden: Set<string>;
  toggleHidden: (key: string) => void;
  exportRun: (ext: 'json' | 'csv') => void;
}

export function ResultCard({ run, view, setView, hidden, toggleHidden, exportRun }: ResultCardProps) {
  const hasRef = run.reference !== null && run.reference !== undefined;
  const okResults = run.results.filter((r) => r.ok);
  const best = (f: MarkedField) => bestValue(run.results, f);
  const bests = { cer: best('cer'), cer_reading: best('cer_reading'), rtf_infer: best('rtf_infer') };
  const mark = (r: BenchResult, f: MarkedField) => (isBest(r, f, bests[f]) ? 'ok' : undefined);

  return (
    <section className="card">
      <div className="bench-result-head">
        <h2>
          결과 · {run.video_name} · {formatTime((run.start_sec ?? 0) * 1000)}부터
          {run.end_sec !== null && run.end_sec !== undefined ? ` ${formatTime(run.end_sec * 1000)}까지` : ''}
          {run.parallel ? ' · 동시 실행(측정값 간섭 가능)' : ''}
        </h2>
        <div className="actions">
          <button className="ghost" onClick={() => exportRun('json')}>
            JSON
          </button>
          <button className="ghost" onClick={() => exportRun('csv')}>
            CSV
          </button>
        </div>
      </div>
      <div className="bench-scroll">
        <table className="bench">
          <thead>
            <tr>
              <th>모델</th>
              <th className="wrap">장치</th>
              <th>CER</th>
              <th>읽기 CER‡</th>
              <th>WER*</th>
              <th>총 시간</th>
              <th>RTF(추론)</th>
              <th>RTF(전체)</th>
              <th>VRAM 피크†</th>
              <th>RAM 피크</th>
              <th className="wrap">타임스탬프 오차</th>
              <th>화자</th>
              <th>세그먼트</th>
            </tr>
          </thead>
          <tbody>
            {run.results.map((r, i) => (
              <tr key={i} className={r.ok ? undefined : 'failed'}>
                <td>
                  <b>{r.engine_name}</b>
                  {!r.ok && <div className="bad">{r.error}</div>}
                </td>
                <td className="wrap">
                  {r.device}
                  {r.gpu ? <div className="muted small">{r.gpu}</div> : null}
                  {r.cpu && r.device === 'cpu' ? <div className="muted small">{r.cpu}</div> : null}
                </td>
                <td className={mark(r, 'cer')}>{r.ok ? percent(r.cer, 2) : NOT_MEASURED}</td>
                <td className={mark(r, 'cer_reading')}>{r.ok ? percent(r.cer_reading, 2) : NOT_MEASURED}</td>
                <td>{r.ok ? percent(r.wer, 1) : NOT_MEASURED}</td>
                <td>{r.ok ? formatMetric(r.wall_s, 1, 's') : NOT_MEASURED}</td>
                <td className={mark(r, 'rtf_infer')}>{r.ok ? formatMetric(r.rtf_infer, 3, '') : NOT_MEASURED}</td>
                <td>{r.ok ? formatMetric(r.rtf_total, 3, '') : NOT_MEASURED}</td>
                <td>{r.ok ? formatMetric(r.vram_peak_mb, 0, ' MB') : NOT_MEASURED}</td>
                <td>{r.ok ? formatMetric(r.ram_peak_mb, 0, ' MB') : NOT_MEASURED}</td>
                <td className="wrap">
                  {r.ok && r.ts_start_mae_ms !== null && r.ts_start_mae_ms !== undefined
                    ? `시작 ${r.ts_start_mae_ms.toFixed(0)}ms / 종료 ${(r.ts_end_mae_ms ?? 0).toFixed(0)}ms (${r.ts_matched}개)`
                    : NOT_MEASURED}
                  <div className="muted small">{r.timestamps_kind}</div>
                </td>
                <td>
                  {r.diarization_supported ? (
                    r.ok ? (
                      `${r.speakers}명`
                    ) : (
                      NOT_MEASURED
                    )
                  ) : (
                    <span className="muted">미지원</span>
                  )}
                </td>
                <td>{r.ok ? r.cues.length : NOT_MEASURED}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {run.reading_error && <p className="bad small">읽기 CER 계산 실패: {run.reading_error}</p>}
      <p className="muted small">
        ‡ 읽기 CER: 한자·가나 표기를 히라가나 읽기로 바꿔(pykakasi, 문맥 무시 변환이라 일부 오변환 가능) 비교한
        값입니다. CER은 {run.strip_annotations ? '정답의 괄호 주석을 제거한 뒤 ' : ''}구두점·공백을 제외하고
        계산합니다.
      </p>
      <p className="muted small">
        * WER는 공백 기준 토큰 오류율로, 공백이 없는 일본어에서는 문장 단위 지표에 가까워 CER이 유효합니다. † VRAM은
        PyTorch 할당 기준 피크이며 CUDA 컨텍스트·비 PyTorch 메모리는 포함하지 않습니다. 측정할 수 없는 항목은 추정하지
        않고 "미측정"으로 표시합니다.
      </p>
      <h2>
        인식 결과 비교
        <span className="bench-view">
          <button className={view === 'diff' ? 'ghost on' : 'ghost'} disabled={!hasRef} onClick={() => setView('diff')}>
            차이 보기
          </button>
          <button className={view === 'raw' ? 'ghost on' : 'ghost'} onClick={() => setView('raw')}>
            원문 나열
          </button>
        </span>
      </h2>
      <div className="bench-chips">
        <span className="muted small">표시 모델:</span>
        {okResults.map((r) => {
          const key = resultKey(r);
          const off = hidden.has(key);
          return (
            <label key={key} className={off ? 'chip off' : 'chip'}>
              <input type="checkbox" checked={!off} onChange={() => toggleHidden(key)} />
              {r.engine_name}
            </label>
          );
        })}
      </div>
      {hasRef && view === 'diff' ? (
        <BenchDiffView run={run} hidden={hidden} />
      ) : (
        <div className="cmp">
          {hasRef && (
            <div className="cmp-col">
              <h3>정답 자막</h3>
              {run.reference!.map((c, i) => (
                <div className="cmp-line" key={i}>
                  <span className="muted small">{formatTime(c.start_ms)}</span> {c.text}
                </div>
              ))}
            </div>
          )}
          {okResults
            .filter((r) => !hidden.has(resultKey(r)))
            .map((r) => (
              <div className="cmp-col" key={resultKey(r)}>
                <h3>{r.engine_name}</h3>
                {r.cues.map((c, i) => (
                  <div className="cmp-line" key={i}>
                    <span className="muted small">
                      {formatTime(c.start_ms)}
                      {c.speaker ? ` [${c.speaker}]` : ''}
                    </span>{' '}
                    {c.text}
                  </div>
                ))}
              </div>
            ))}
        </div>
      )}
    </section>
  );
}
