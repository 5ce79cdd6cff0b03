// The page's one way into the backend: a method per command, each handing back the bridge's
// promise unchanged, plus the helpers that several pages share.
import { invoke, listen, type DialogFilter } from './platform/shell';

// Records exchanged with the backend (field names as the backend writes them).
export type Json = unknown;

export interface LogEntry {
  ts_ms: number;
  level: 'INFO' | 'WARN' | 'ERROR';
  source: string;
  msg: string;
}

export interface ProgressPayload {
  job_id: string;
  msg: string;
  pct: number | null;
}

export interface Cue {
  id: number;
  start_ms: number;
  end_ms: number;
  text: string;
  translation: string | null;
  speaker: string | null;
}

export interface AppInfo {
  version: string;
  data_dir: string;
  ffmpeg: string | null;
  ffprobe: string | null;
  ffmpeg_local: boolean;
  ffmpeg_override: boolean;
}

export interface HardwareInfo {
  cpu_name: string;
  ram_gb: number | null;
  gpu_name: string | null;
  vram_mb: number | null;
  cuda: boolean;
}

// One catalogue model with its status on this machine.
export interface ModelInfo {
  id: string;
  name: string;
  repo: string;
  env: string;
  role: 'asr' | 'aligner' | 'translator';
  size_mb: number;
  license: string;
  languages: string;
  japanese: string;
  gpu: boolean;
  cpu: string;
  vram_note: string;
  vram_mb: number;
  diarization: boolean;
  timestamps: string;
  enabled: boolean;
  note: string;
  installed: boolean;
  installed_mb: number;
  env_ready: boolean;
  runnable: boolean;
  fit: string;
  fit_note: string;
  recommended: boolean;
}

export interface EnvInfo {
  id: string;
  name: string;
  ready: boolean;
  python_hint: string;
  approx_gb: number | null;
  note: string;
}

// The stored settings; pages change their own fields and send the record back whole.
export interface Settings {
  translation?: TranslationConfig;
  schema_version?: number;
  ffmpeg_path: string | null;
  ffprobe_path: string | null;
  default_engine?: string | null;
}

export interface StreamInfo {
  index: number;
  kind: 'video' | 'audio' | 'subtitle';
  codec: string;
  codec_long: string | null;
  language: string | null;
  title: string | null;
  width: number | null;
  height: number | null;
  fps: number | null;
  channels: number | null;
  sample_rate: number | null;
  bit_rate: number | null;
  is_default: boolean;
  is_forced: boolean;
  text_based: boolean;
}

export interface VideoInfo {
  path: string;
  file_name: string;
  size_bytes: number;
  duration_sec: number | null;
  format_name: string | null;
  bit_rate: number | null;
  streams: StreamInfo[];
}

// The saved editing state; keys in the order the project file holds them.
export interface Project {
  schema_version: number;
  name: string;
  created_at_ms: number;
  updated_at_ms: number;
  video: VideoInfo | null;
  source_language: string | null;
  target_language: string | null;
  cues: Cue[];
}

export interface Language {
  code: string;
  name: string;
  english: string;
}

// The worker's measures of a recognition or alignment run; a worker that ended without them
// leaves the record null.
export interface RunMeta {
  device?: string;
  gpu?: string | null;
  total_s?: number;
  audio_s?: number;
  vram_peak_mb?: number | null;
}

export interface TranscribeResult {
  cues: Cue[];
  meta: RunMeta | null;
}

// The file the player loads: the video itself, or a proxy made for the web view.
export interface PreviewResult {
  path: string;
  proxy: boolean;
}

// A benchmark run: one result per engine, scored against the reference when there is one.
export interface BenchResult {
  engine_id: string;
  engine_name: string;
  device: string;
  ok: boolean;
  error: string | null;
  cues: Cue[];
  text: string;
  wall_s: number | null;
  audio_s: number | null;
  load_s: number | null;
  infer_s: number | null;
  rtf_total: number | null;
  rtf_infer: number | null;
  vram_peak_mb: number | null;
  ram_peak_mb: number | null;
  gpu: string | null;
  cpu: string | null;
  diarization_supported: boolean;
  speakers: number | null;
  cer: number | null;
  cer_reading: number | null;
  wer: number | null;
  ts_start_mae_ms: number | null;
  ts_end_mae_ms: number | null;
  ts_matched: number | null;
  timestamps_kind: string;
  concurrent: boolean;
}

export interface BenchRun {
  schema_version: number;
  created_at_ms: number;
  video_name: string;
  start_sec: number | null;
  end_sec: number | null;
  language: string;
  parallel: boolean;
  strip_annotations: boolean;
  reading_cer: boolean;
  reading_error: string | null;
  reference: Cue[] | null;
  results: BenchResult[];
}

export interface BenchSummary {
  file: string;
  created_at_ms: number;
  video_name: string;
  engines: string[];
}

// Translation: a provider as the page offers it, the stored settings, the request of a run and
// one cue's answer (its text, or why it failed).
export interface ProviderInfo {
  id: string;
  name: string;
  needs_key: boolean;
  has_key: boolean;
  local: boolean;
  ready: boolean;
  note: string;
}

export interface TranslationConfig {
  source_lang: string;
  target_lang: string;
  provider: string;
  base_url: string;
  model: string;
  deepl_free: boolean;
  batch_size: number;
}

export interface TranslateItem {
  id: number;
  text: string | null;
  error: string | null;
}

export interface TranslateRequest {
  job_id: string;
  cues: Cue[];
  only_ids?: number[];
}

export type ContentMode = 'source' | 'translation' | 'bilingual';

export const api = {
  translationLanguages: () => invoke<Language[]>('translation_languages'),
  getLogs: () => invoke<LogEntry[]>('get_logs'),
  clearLogs: () => invoke<null>('clear_logs'),
  logFilePath: () => invoke<string>('log_file_path'),
  logMessage: (level: string, source: string, msg: string) => invoke<null>('log_message', { level, source, msg }),
  setupFfmpeg: () => invoke<null>('setup_ffmpeg'),
  listEnvs: () => invoke<EnvInfo[]>('list_envs'),
  setupEnv: (id: string) => invoke<null>('setup_env', { id }),
  readModelLog: (id: string) => invoke<string>('read_model_log', { id }),
  runBenchmark: (req: Json) => invoke<BenchRun>('run_benchmark', { req }),
  exportBenchmark: (path: string, run: BenchRun) => invoke<null>('export_benchmark', { path, run }),
  listBenchmarks: () => invoke<BenchSummary[]>('list_benchmarks'),
  loadBenchmark: (file: string) => invoke<BenchRun>('load_benchmark', { file }),
  startupProjectPath: () => invoke<string | null>('startup_project_path'),
  translationProviders: () => invoke<ProviderInfo[]>('translation_providers'),
  getTranslationConfig: () => invoke<TranslationConfig>('get_translation_config'),
  setTranslationConfig: (config: TranslationConfig) => invoke<null>('set_translation_config', { config }),
  setApiKey: (provider: string, key: string) => invoke<null>('set_api_key', { provider, key }),
  deleteApiKey: (provider: string) => invoke<null>('delete_api_key', { provider }),
  translateCues: (req: TranslateRequest) => invoke<TranslateItem[]>('translate_cues', { req }),
  listModels: () => invoke<ModelInfo[]>('list_models'),
  hardwareInfo: () => invoke<HardwareInfo>('hardware_info'),
  setDefaultEngine: (engine: string | null) => invoke<null>('set_default_engine', { engine }),
  asrTranscribe: (req: Json) => invoke<TranscribeResult>('asr_transcribe', { req }),
  asrAlign: (req: Json, cues: Cue[]) => invoke<TranscribeResult>('asr_align', { req, cues }),
  cancelJob: (jobId: string) => invoke<boolean>('cancel_job', { jobId }),
  downloadModel: (id: string) => invoke<null>('download_model', { id }),
  deleteModel: (id: string) => invoke<null>('delete_model', { id }),
  appInfo: () => invoke<AppInfo>('app_info'),
  probeVideo: (path: string) => invoke<VideoInfo>('probe_video', { path }),
  extractSubtitle: (path: string, streamIndex: number) => invoke<Cue[]>('extract_subtitle', { path, streamIndex }),
  importSubtitle: (path: string) => invoke<Cue[]>('import_subtitle', { path }),
  dumpSubtitle: (videoPath: string, streamIndex: number, outPath: string) =>
    invoke<null>('dump_subtitle', { videoPath, streamIndex, outPath }),
  exportSubtitle: (path: string, cues: Cue[], mode: ContentMode) => invoke<null>('export_subtitle', { path, cues, mode }),
  preparePreview: (jobId: string, videoPath: string) => invoke<PreviewResult>('prepare_preview', { jobId, videoPath }),
  burnSubtitles: (jobId: string, videoPath: string, cues: Cue[], mode: ContentMode, output: string) =>
    invoke<null>('burn_subtitles', { jobId, videoPath, cues, mode, output }),
  saveProject: (path: string, project: Project) => invoke<null>('save_project', { path, project }),
  loadProject: (path: string) => invoke<Project>('load_project', { path }),
  // `json` is the arguments' JSON text when the caller made it already (AutosaveArgs).
  autosave: (project: Project, json?: Blob) => invoke<null>('autosave_project', { project }, json),
  loadRecovery: () => invoke<Project | null>('load_recovery'),
  clearRecovery: () => invoke<null>('clear_recovery'),
  getSettings: () => invoke<Settings>('get_settings'),
  setSettings: (settings: Settings) => invoke<null>('set_settings', { settings }),
};

// Subscribes to a named event and hands the handler the payload alone.
export function listenPayload<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  return listen<T>(event, (e) => handler(e.payload));
}

export function onAppLog(handler: (entry: LogEntry) => void): Promise<() => void> {
  return listenPayload<LogEntry>('app-log', handler);
}

// The text the page shows for a failure: a text as it is, an error's message, else compact JSON
// (undefined has no JSON form and gives no text).
export function errorText(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message;
  return JSON.stringify(value);
}

export const VIDEO_FILTER: DialogFilter[] = [
  { name: '영상', extensions: ['mkv', 'mp4', 'm4v', 'mov', 'avi', 'webm', 'ts', 'm2ts', 'wmv', 'flv'] },
];

const LAST_DIR_KEY = 'vkLastDir';

export function lastDir(): string | undefined {
  return localStorage.getItem(LAST_DIR_KEY) ?? undefined;
}

// Stores the folder of a chosen file; a path without a folder or without a file name keeps the
// previous value.
export function rememberDir(path: string): void {
  const cut = Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
  if (cut < 0 || cut === path.length - 1) return;
  const parent = path.slice(0, cut);
  if (parent === '') return;
  localStorage.setItem(LAST_DIR_KEY, parent);
}

// Where an open dialog starts: the remembered folder, else the open video's folder; with neither
// the shell starts it in the home folder.
export function openDir(videoPath?: string | null): string | undefined {
  return lastDir() ?? (folderPrefix(videoPath) || undefined);
}

// The folder of the video with its trailing separator, for the save dialog's default path.
export function folderPrefix(videoPath: string | null | undefined): string {
  if (!videoPath) return '';
  const cut = Math.max(videoPath.lastIndexOf('\\'), videoPath.lastIndexOf('/'));
  return cut > 0 ? videoPath.slice(0, cut + 1) : '';
}
