// The card of past runs: the ten newest, each loaded on demand; the one shown says so.
import type { BenchSummary } from '../../api';

interface HistoryCardProps {
  history: BenchSummary[];
  shownFile: string | null;
  onLoad: (file: string) => void;
}

export function HistoryCard({ history, shownFile, onLoad }: HistoryCardProps) {
  return (
    <section className="card">
      <h2>이전 벤치마크</h2>
      {history.length === 0 ? (
        <p className="muted">기록이 없습니다.</p>
      ) : (
        <table>
          <tbody>
            {history.slice(0, 10).map((h) => (
              <tr key={h.file}>
                <td>{new Date(h.created_at_ms).toLocaleString()}</td>
                <td>{h.video_name}</td>
                <td className="muted">{h.engines.join(', ')}</td>
                <td>
                  <button className="ghost" onClick={() => onLoad(h.file)}>
                    {h.file === shownFile ? '표시 중' : '불러오기'}
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}
