import { useEffect, useState, type MouseEvent } from 'react';
import { api } from '../api';
import { DRAG_REGION, getCurrentWindow, isDragRegion } from '../platform/shell';

// The page's own window, made once when the script loads.
const appWindow = getCurrentWindow();

const ignore = () => {};

function Icon({ maximized, kind }: { maximized?: boolean; kind: 'min' | 'max' | 'close' }) {
  return (
    <svg width="12" height="12" viewBox="0 0 12 12" fill="none" stroke="currentColor" strokeWidth="1.2">
      {kind === 'min' && <line x1="2" y1="6" x2="10" y2="6" />}
      {kind === 'max' && maximized && (
        <>
          <rect x="1" y="4" width="7" height="7" />
          <path d="M4 4V1h7v7H8" />
        </>
      )}
      {kind === 'max' && !maximized && <rect x="1.5" y="1.5" width="9" height="9" />}
      {kind === 'close' && <path d="M2 2l8 8M10 2l-8 8" />}
    </svg>
  );
}

export function TitleBar() {
  const [maximized, setMaximized] = useState(false);
  const [version, setVersion] = useState('');

  useEffect(() => {
    api.appInfo().then((info) => setVersion(info.version), ignore);
    const refresh = () => appWindow.isMaximized().then(setMaximized, ignore);
    refresh();
    const unlisten = appWindow.onResized(refresh);
    return () => {
      unlisten.then((stop) => stop(), ignore);
    };
  }, []);

  const onDoubleClick = (e: MouseEvent<HTMLElement>) => {
    const target = e.target as HTMLElement;
    if (target.closest('.tb-btn')) return;
    // The marked boxes toggled already through the drag-region handling.
    if (isDragRegion(target)) return;
    appWindow.toggleMaximize().catch(ignore);
  };

  return (
    <header className="titlebar" {...DRAG_REGION} onDoubleClick={onDoubleClick}>
      <div className="tb-brand" {...DRAG_REGION}>
        <span className="logo tb-logo">V</span>
        <span className="tb-title">벨코라 Velkora</span>
        {version !== '' && <span className="tb-ver">v{version}</span>}
      </div>
      <div className="tb-btns">
        <button className="tb-btn" title="최소화" onClick={() => appWindow.minimize().catch(ignore)}>
          <Icon kind="min" />
        </button>
        <button
          className="tb-btn"
          title={maximized ? '이전 크기로' : '최대화'}
          onClick={() => appWindow.toggleMaximize().catch(ignore)}
        >
          <Icon kind="max" maximized={maximized} />
        </button>
        <button className="tb-btn tb-close" title="닫기" onClick={() => appWindow.close().catch(ignore)}>
          <Icon kind="close" />
        </button>
      </div>
    </header>
  );
}
