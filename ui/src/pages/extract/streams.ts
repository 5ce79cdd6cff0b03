// How the import page describes a probed video and its streams, and where it saves one.
import type { StreamInfo } from '../../api';
import type { DialogFilter } from '../../platform/shell';
import { WRITTEN_FORMATS, subtitleFilter } from '../../subtitleFormats';

const orUnknown = (n: number | null | undefined) => (n === null || n === undefined ? '?' : String(n));

export function streamInfoText(s: StreamInfo): string {
  if (s.kind === 'video') {
    const size = `${orUnknown(s.width)}×${orUnknown(s.height)}`;
    return s.fps ? `${size} · ${s.fps.toFixed(3)} fps` : size;
  }
  if (s.kind === 'audio') return `${orUnknown(s.channels)}ch · ${orUnknown(s.sample_rate)} Hz`;
  return s.text_based ? '텍스트 자막' : '이미지 자막 (미지원)';
}

export function kindLabel(kind: string): string {
  switch (kind) {
    case 'video':
      return '비디오';
    case 'audio':
      return '오디오';
    case 'subtitle':
      return '자막';
    default:
      return '';
  }
}

export function titleText(s: StreamInfo): string {
  return `${s.title ?? '-'}${s.is_default ? ' (기본)' : ''}${s.is_forced ? ' (강제)' : ''}`;
}

export function bitRateText(bitRate: number | null | undefined): string {
  return bitRate ? `${Math.round(bitRate / 1000)} kbps` : '-';
}

// The video's path with its last extension (if any) replaced by ext.
export function streamSavePath(videoPath: string, ext: string): string {
  return `${videoPath.replace(/\.[^./\\]*$/, '')}.${ext}`;
}

export function streamSaveFilters(ext: string): DialogFilter[] {
  return [
    { name: ext.toUpperCase(), extensions: [ext] },
    ...WRITTEN_FORMATS.map((f) => ({ name: f.written.filterName, extensions: [f.ext] })),
  ];
}

export const SUBTITLE_FILTER: DialogFilter[] = subtitleFilter('자막');
