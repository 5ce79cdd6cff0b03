import { useEffect, useRef, useState } from 'react';
import './settings.css';
import { api, errorText, type AppInfo, type Settings } from '../../api';
import { open } from '../../platform/shell';
import { useAppFrame } from '../../state';
import { EXECUTABLE_FILTER, pathField, type ToolPath } from './paths';

function ToolRow({ label, value, onChange }: { label: string; value: string | null; onChange: (v: string | null) => void }) {
  const browse = async () => {
    const chosen = await open({ title: `${label} 실행 파일 선택`, multiple: false, filters: EXECUTABLE_FILTER });
    if (typeof chosen === 'string') onChange(chosen);
  };
  return (
    <div className="field">
      <label>{label}</label>
      <input value={value ?? ''} placeholder="(자동 검색)" onChange={(e) => onChange(pathField(e.target.value))} />
      <button className="ghost" onClick={browse}>
        찾아보기
      </button>
    </div>
  );
}

function ToolStatus({ name, version }: { name: string; version: string | null }) {
  return (
    <>
      <dt>{name}</dt>
      <dd className={version ? 'ok' : 'bad'}>{version ?? '사용 불가'}</dd>
    </>
  );
}

export function SettingsPage() {
  const { run, setError } = useAppFrame();
  const [settings, setSettings] = useState<Settings>({ ffmpeg_path: null, ffprobe_path: null });
  const [status, setStatus] = useState<AppInfo | null>(null);
  // Only the latest question's answer is shown: the first one, slow on a busy machine, could
  // otherwise arrive after the one asked after a save and show the programs found before it.
  const asked = useRef(0);
  const readStatus = () => {
    const mine = ++asked.current;
    return api.appInfo().then((info) => mine === asked.current && setStatus(info));
  };

  useEffect(() => {
    let shown = true;
    api.getSettings().then(
      (s) => shown && setSettings(s),
      (e) => shown && setError(errorText(e) ?? null),
    );
    readStatus().catch(() => {});
    return () => {
      shown = false;
      asked.current += 1;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const setPath = (key: ToolPath) => (value: string | null) => setSettings((s) => ({ ...s, [key]: value }));

  const save = async () => {
    const saved = await run('설정 저장 중', async () => {
      await api.setSettings(settings);
      return true;
    });
    if (saved) readStatus().catch(() => {});
  };

  return (
    <div className="settings-page">
      <h1>설정</h1>
      <section className="card">
        <h2>FFmpeg 경로</h2>
        <p className="muted">비워두면 앱 폴더(ffmpeg/bin) 또는 시스템 PATH에서 찾습니다.</p>
        <ToolRow label="ffmpeg" value={settings.ffmpeg_path} onChange={setPath('ffmpeg_path')} />
        <ToolRow label="ffprobe" value={settings.ffprobe_path} onChange={setPath('ffprobe_path')} />
        {status && (
          <dl>
            <ToolStatus name="FFmpeg" version={status.ffmpeg} />
            <ToolStatus name="FFprobe" version={status.ffprobe} />
          </dl>
        )}
        <div className="actions settings-actions">
          <button onClick={save}>저장 및 확인</button>
        </div>
      </section>
    </div>
  );
}
