// The start page: open a video and see its streams, take an embedded text subtitle into the
// project or save it to a file, or import a subtitle file.
import { api, openDir, rememberDir, VIDEO_FILTER, type StreamInfo, type VideoInfo } from '../../api';
import { formatDuration, formatSize } from '../../format';
import { open, save } from '../../platform/shell';
import { useAppFrame, useDocument } from '../../state';
import { SUBTITLE_EXTENSIONS, writtenFormatForCodec } from '../../subtitleFormats';
import {
  bitRateText,
  kindLabel,
  streamInfoText,
  streamSaveFilters,
  streamSavePath,
  SUBTITLE_FILTER,
  titleText,
} from './streams';
import './extract.css';

export function ExtractPage() {
  const { project, setVideo, setCues, newProject } = useDocument();
  const { run, setPage } = useAppFrame();
  const video = project?.video ?? null;

  const openVideo = async () => {
    const path = await open({ title: '영상 열기', multiple: false, filters: VIDEO_FILTER, defaultPath: openDir(video?.path) });
    if (typeof path !== 'string') return;
    rememberDir(path);
    const info = await run('영상 분석 중', () => api.probeVideo(path));
    if (info) setVideo(info);
  };

  const importFile = async () => {
    const path = await open({
      title: '자막 파일 불러오기',
      multiple: false,
      filters: SUBTITLE_FILTER,
      defaultPath: openDir(video?.path),
    });
    if (typeof path !== 'string') return;
    rememberDir(path);
    const cues = await run('자막 불러오는 중', () => api.importSubtitle(path));
    if (!cues) return;
    if (!project) newProject();
    setCues(cues);
    setPage('translate');
  };

  const takeStream = async (v: VideoInfo, s: StreamInfo) => {
    const cues = await run('자막 추출 중', () => api.extractSubtitle(v.path, s.index));
    if (!cues) return;
    setCues(cues);
    setPage('translate');
  };

  const saveStream = async (v: VideoInfo, s: StreamInfo) => {
    const ext = writtenFormatForCodec(s.codec);
    const out = await save({
      title: '자막 트랙 내보내기',
      defaultPath: streamSavePath(v.path, ext),
      filters: streamSaveFilters(ext),
    });
    if (typeof out !== 'string') return;
    await run('자막 파일로 내보내는 중', () => api.dumpSubtitle(v.path, s.index, out));
  };

  return (
    <div className="extract">
      <h1>자막 추출</h1>
      <div className="actions">
        <button onClick={() => void openVideo()}>영상 열기</button>
        <button className="ghost" onClick={() => void importFile()}>
          {`자막 파일 불러오기 (${SUBTITLE_EXTENSIONS.join('/').toUpperCase()})`}
        </button>
      </div>
      {video ? (
        <>
          <p className="muted drop-hint">다른 영상·자막 파일을 창에 끌어다 놓아도 열립니다.</p>
          <section className="card">
            <h2>{video.file_name}</h2>
            <dl className="inline">
              <div>
                <dt>컨테이너</dt>
                <dd>{video.format_name ?? '-'}</dd>
              </div>
              <div>
                <dt>길이</dt>
                <dd>{formatDuration(video.duration_sec)}</dd>
              </div>
              <div>
                <dt>크기</dt>
                <dd>{formatSize(video.size_bytes)}</dd>
              </div>
              <div>
                <dt>비트레이트</dt>
                <dd>{bitRateText(video.bit_rate)}</dd>
              </div>
            </dl>
          </section>
          <section className="card">
            <h2>스트림</h2>
            <table className="streams">
              <thead>
                <tr>
                  <th>#</th>
                  <th>종류</th>
                  <th>코덱</th>
                  <th>언어</th>
                  <th>제목</th>
                  <th>정보</th>
                  <th></th>
                </tr>
              </thead>
              <tbody>
                {video.streams.map((s) => (
                  <tr key={s.index} data-index={s.index}>
                    <td>{s.index}</td>
                    <td>{kindLabel(s.kind)}</td>
                    <td>{s.codec}</td>
                    <td>{s.language ?? '-'}</td>
                    <td>{titleText(s)}</td>
                    <td className={s.kind === 'subtitle' && !s.text_based ? 'bad' : undefined}>{streamInfoText(s)}</td>
                    <td>
                      {s.kind === 'subtitle' && s.text_based && (
                        <span className="actions tight flush">
                          <button onClick={() => void takeStream(video, s)}>추출</button>
                          <button className="ghost" onClick={() => void saveStream(video, s)}>
                            내보내기
                          </button>
                        </span>
                      )}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
            {!video.streams.some((s) => s.kind === 'subtitle') && (
              <p className="muted">
                내장 텍스트 자막이 없습니다.{' '}
                <button className="ghost" onClick={() => setPage('asr')}>
                  AI 음성인식으로 자막 생성
                </button>
              </p>
            )}
          </section>
        </>
      ) : (
        <div className="card empty">
          <p>영상이나 자막 파일을 이 창에 끌어다 놓아도 열립니다.</p>
          <p className="muted">영상을 열면 스트림 정보와 내장 자막 트랙이 표시됩니다.</p>
        </div>
      )}
      <div className="actions next-steps">
        <button disabled={!video} onClick={() => setPage('asr')}>
          다음: AI 음성인식 →
        </button>
        <button className="ghost" disabled={!project || project.cues.length === 0} onClick={() => setPage('translate')}>
          다음: 번역 →
        </button>
      </div>
    </div>
  );
}
