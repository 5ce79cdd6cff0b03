// Projects and stored benchmark runs as users' own would read, for the layout tests of the browser
// and the real window and for the page benchmarks.
import { execFileSync } from 'node:child_process';
import { mkdirSync, statSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';

// Texts that wrap in a narrow column, a merged cue of three lines, short and empty translations.
export const SPECIAL_TEXTS = [
  ['長い長い台詞がここに入ります、画面の幅を超えるかどうか確かめるための文章です。本当に長い文章です。',
    '긴 대사가 여기에 들어갑니다. 화면 너비를 넘는지 확인하기 위한 문장입니다. 정말로 긴 문장입니다.'],
  ['今日はいい天気ですね。\n散歩に行きましょう\nそれから帰りましょう', '오늘은 날씨가 좋네요.\n산책하러 가요\n그리고 돌아가요'],
  ['ありがとうございました', null],
  ['こんにちは、世界', '안녕하세요, 세계, 오늘도 좋은 하루 보내세요. 내일 또 만나요, 안녕히 계세요.'],
];

// `count` cues: the special texts first, then plain numbered lines; speakers only when asked.
export function layoutProject(count, { speakers = false, video = null } = {}) {
  const cues = Array.from({ length: count }, (_, i) => {
    const [text, translation] = SPECIAL_TEXTS[i] ?? [`字幕の行 ${i + 1} です`, `자막 ${i + 1}번 줄입니다`];
    return {
      id: i + 1,
      start_ms: i * 2000,
      end_ms: i * 2000 + 1500,
      text,
      translation,
      speaker: speakers && i % 5 === 1 ? '話者A' : null,
    };
  });
  return {
    schema_version: 1,
    name: `긴 프로젝트 ${count}`,
    created_at_ms: 1_700_000_000_000,
    updated_at_ms: 1_700_000_000_000,
    video,
    source_language: 'ja',
    target_language: 'ko',
    cues,
  };
}

// A short video of a test pattern with one sound track at `path`, and its probe record as a saved
// project holds it.
export function videoRecord(path) {
  execFileSync('/usr/bin/ffmpeg', [
    '-v', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=10:duration=4',
    '-f', 'lavfi', '-i', 'sine=frequency=440:duration=4', '-c:v', 'mpeg4', '-c:a', 'aac', '-shortest', path,
  ]);
  const probe = JSON.parse(
    execFileSync('/usr/bin/ffprobe', ['-v', 'error', '-print_format', 'json', '-show_format', '-show_streams', path]),
  );
  const streams = probe.streams.map((s) => ({
    index: s.index, kind: s.codec_type, codec: s.codec_name, codec_long: s.codec_long_name ?? null,
    language: s.tags?.language ?? null, title: s.tags?.title ?? null, width: s.width ?? null, height: s.height ?? null,
    fps: null, channels: s.channels ?? null, sample_rate: s.sample_rate ? Number(s.sample_rate) : null, bit_rate: null,
    is_default: Boolean(s.disposition?.default), is_forced: Boolean(s.disposition?.forced), text_based: false,
  }));
  return {
    path, file_name: basename(path), size_bytes: statSync(path).size, duration_sec: Number(probe.format.duration),
    format_name: probe.format.format_name, bit_rate: probe.format.bit_rate ? Number(probe.format.bit_rate) : null, streams,
  };
}

export function writeJson(path, value) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, JSON.stringify(value));
  return path;
}

export const STORED_RUN_FILE = 'bench_1700000000000.json';

// A stored benchmark run of four engines (one failed) with long processor and card names, timestamp
// errors and a reference of 40 lines, in the installation's benchmark folder.
export function writeStoredRun(root) {
  const reference = Array.from({ length: 40 }, (_, i) => ({
    id: i + 1, start_ms: i * 3000, end_ms: i * 3000 + 2500, text: `今日はいい天気ですね、${i + 1}番目の台詞です。`,
    translation: null, speaker: null,
  }));
  const result = (engine_id, engine_name, device, over = {}) => ({
    engine_id, engine_name, device, ok: true, error: null,
    cues: reference.map((c) => ({ ...c, text: c.text.replace('天気', 'てんき') })), text: '',
    wall_s: 123.4, audio_s: 120, load_s: 12.3, infer_s: 100.2, rtf_total: 1.028, rtf_infer: 0.835,
    vram_peak_mb: device === 'cuda' ? 5321 : null, ram_peak_mb: 4123,
    gpu: device === 'cuda' ? 'NVIDIA GeForce RTX 4090 Laptop GPU' : null, cpu: 'AMD Ryzen 9 7950X 16-Core Processor',
    diarization_supported: false, speakers: null, cer: 0.0523, cer_reading: 0.0412, wer: 0.61,
    ts_start_mae_ms: 123.4, ts_end_mae_ms: 456.7, ts_matched: 40, timestamps_kind: 'segment (VAD)', concurrent: false,
    ...over,
  });
  const run = {
    schema_version: 1, created_at_ms: 1_700_000_000_000, video_name: '견본 영상 日本 아주 긴 이름의 영상 파일.mkv',
    start_sec: 10, end_sec: 130, language: 'ja', parallel: false, strip_annotations: true, reading_cer: true,
    reading_error: null, reference,
    results: [
      result('kana-whisper', 'Kana-Whisper (large-v3 kotoba)', 'cpu'),
      result('whisper-large-v3-turbo', 'Whisper large-v3-turbo', 'cuda'),
      result('sensevoice-small', 'SenseVoice Small', 'cpu', { cer: 0.0811 }),
      result('qwen3-asr-1.7b', 'Qwen3-ASR 1.7B', 'cpu', {
        ok: false, cues: [], error: '워커가 비정상 종료했습니다 (코드 1). 로그: data/logs/qwen3-asr-1.7b.log',
      }),
    ],
  };
  return writeJson(join(root, 'data', 'benchmarks', STORED_RUN_FILE), run);
}
