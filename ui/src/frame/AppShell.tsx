// Everything around the selected page: title bar, sidebar, banners, status bar, drop overlay.
import { Fragment, useEffect, useState } from 'react';
import { api } from '../api';
import { PAGES } from '../pages';
import { useAppFrame, useDocument } from '../state';
import { SUBTITLE_EXTENSIONS } from '../subtitleFormats';
import { NAV_ITEMS } from './nav';
import { applyTheme, currentTheme, tellShellTheme, type Theme } from './theme';
import { TitleBar } from './TitleBar';

const ignore = () => {};

function Banners() {
  const { ffmpegSetup, retryFfmpeg, recovery, restoreRecovery, discardRecovery } = useAppFrame();
  return (
    <>
      {ffmpegSetup && !ffmpegSetup.error && (
        <div className="banner warn">
          <span>FFmpeg/FFprobe가 없어 자동으로 다운로드하는 중입니다… {ffmpegSetup.prog?.msg || '준비 중'}</span>
          <button className="ghost" onClick={() => void api.cancelJob('setup-ffmpeg').catch(ignore)}>
            취소
          </button>
        </div>
      )}
      {ffmpegSetup?.error && (
        <div className="banner err">
          <span>FFmpeg 자동 설치 실패: {ffmpegSetup.error}</span>
          <button onClick={retryFfmpeg}>다시 시도</button>
        </div>
      )}
      {recovery && (
        <div className="banner warn">
          이전 세션의 자동 저장본이 있습니다: <b>{recovery.name}</b> ({recovery.cues.length}개 자막)
          <button onClick={restoreRecovery}>복구</button>
          <button className="ghost" onClick={() => void discardRecovery()}>
            삭제
          </button>
        </div>
      )}
    </>
  );
}

// Under the page area: an error comes in answer to a click, and a banner above the page would push
// down what the pointer is on.
function ErrorBanner() {
  const { error, setError } = useAppFrame();
  if (!error) return null;
  return (
    <div className="banner err">
      <span>{error}</span>
      <button className="ghost" onClick={() => setError(null)}>
        닫기
      </button>
    </div>
  );
}

function SideFoot() {
  const { project, dirty } = useDocument();
  const [theme, setTheme] = useState<Theme>(currentTheme);
  useEffect(() => tellShellTheme(theme), [theme]);
  const toggle = () => {
    const next: Theme = theme === 'dark' ? 'light' : 'dark';
    applyTheme(next);
    setTheme(next);
  };
  return (
    <div className="side-foot">
      {project ? (
        <>
          <div className="side-project" title={project.name}>
            {project.name}
          </div>
          <small className="muted">{dirty ? '● 저장되지 않음' : '저장됨'}</small>
        </>
      ) : (
        <small className="muted">열린 프로젝트 없음</small>
      )}
      <button
        className="ghost theme-btn"
        title={theme === 'dark' ? '라이트 모드로 전환' : '다크 모드로 전환'}
        onClick={toggle}
      >
        <span className="ico">{theme === 'dark' ? '\u2600' : '\u263E'}</span>
        {theme === 'dark' ? '라이트 모드' : '다크 모드'}
      </button>
    </div>
  );
}

function StatusBar() {
  const { busy, notice } = useAppFrame();
  return (
    <footer className="statusbar">
      {busy !== null ? (
        <>
          <span className="spinner" />
          {busy}…
        </>
      ) : (
        (notice ?? '준비됨')
      )}
    </footer>
  );
}

export function AppShell() {
  const { page, setPage, dragging } = useAppFrame();
  const Page = PAGES[page];
  return (
    <div className="shell">
      <TitleBar />
      <div className="app">
        {dragging && (
          <div className="drop-overlay">
            <div>
              파일을 놓으면 불러옵니다
              <small>{`영상 · 자막(${SUBTITLE_EXTENSIONS.join('/')}) · 프로젝트(.json)`}</small>
            </div>
          </div>
        )}
        <aside className="sidebar">
          <nav>
            {NAV_ITEMS.map((item) => (
              <Fragment key={item.id}>
                {item.group && <div className="nav-group">{item.group}</div>}
                <button className={item.id === page ? 'active' : undefined} onClick={() => setPage(item.id)}>
                  <span className="ico">{item.icon}</span>
                  {item.label}
                </button>
              </Fragment>
            ))}
          </nav>
          <SideFoot />
        </aside>
        <main>
          <Banners />
          {/* A page of its own for each page: a new page opens at its top, not where the last was scrolled. */}
          <div className="page" key={page}>
            <Page />
          </div>
          <ErrorBanner />
          <StatusBar />
        </main>
      </div>
    </div>
  );
}
