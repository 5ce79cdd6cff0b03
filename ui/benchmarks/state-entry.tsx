// The real frame (AppProvider around AppShell) over a stand-in shell that opens a project of
// 5,000 cues at start; the document's context is handed to the benchmark script through window.__bench.
import { createRoot } from 'react-dom/client';
// The base sheet first, as the page loads it: each page's own sheet builds on it.
import '../src/styles.css';
import type { Cue } from '../src/api';
import { AppShell } from '../src/frame/AppShell';
import { AppProvider, useDocument, type DocumentContextValue } from '../src/state';
import { installFakeShell } from '../src/testing/fakeShell';

declare global {
  interface Window {
    __bench?: DocumentContextValue;
  }
}

const CUES = Number(new URLSearchParams(location.search).get('cues') ?? 5000);
const cues: Cue[] = Array.from({ length: CUES }, (_, i) => ({
  id: i + 1,
  start_ms: i * 2000,
  end_ms: i * 2000 + 1800,
  text: `これはベンチマーク用の字幕 ${i + 1} です。少し長めの文にしておきます。`,
  translation: `벤치마크용 자막 ${i + 1}입니다. 조금 긴 문장으로 둡니다.`,
  speaker: null,
}));

installFakeShell({
  translation_languages: () => [],
  app_info: () => ({ version: '0.13.2', ffmpeg_local: true, ffmpeg_override: false }),
  startup_project_path: () => '/bench/bench.velkora.json',
  load_project: () => ({
    schema_version: 1,
    name: 'bench',
    created_at_ms: 0,
    updated_at_ms: 0,
    video: null,
    source_language: 'ja',
    target_language: 'ko',
    cues,
  }),
  load_recovery: () => null,
  autosave_project: () => null,
  log_message: () => null,
});

function Probe() {
  window.__bench = useDocument();
  return null;
}

createRoot(document.getElementById('root')!).render(
  <AppProvider>
    <Probe />
    <AppShell />
  </AppProvider>,
);
