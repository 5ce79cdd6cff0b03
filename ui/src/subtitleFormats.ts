// The subtitle file formats, one row each, in the order the backend's import lists them: the files
// a drop and the open dialogs take, what export writes and what a video's stream is saved as.
import type { DialogFilter } from './platform/shell';

interface SubtitleFormat {
  ext: string;
  // For a format the backend writes: its name in the export list and in a save dialog's filters.
  written: { label: string; filterName: string } | null;
  // A video's subtitle stream of one of these codecs is saved in this format by default; a stream
  // that no row names is saved in the first written one.
  streamCodecs: readonly string[];
}

const FORMATS = [
  { ext: 'srt', written: { label: 'SRT', filterName: 'SRT' }, streamCodecs: [] },
  { ext: 'ass', written: { label: 'ASS', filterName: 'ASS' }, streamCodecs: ['ass', 'ssa'] },
  { ext: 'ssa', written: null, streamCodecs: [] },
  { ext: 'vtt', written: { label: 'VTT', filterName: 'WebVTT' }, streamCodecs: ['webvtt'] },
] as const satisfies readonly SubtitleFormat[];

type Row = (typeof FORMATS)[number];
type WrittenRow = Extract<Row, { written: object }>;

export type WrittenFormat = WrittenRow['ext'];

export const SUBTITLE_EXTENSIONS: readonly string[] = FORMATS.map((f) => f.ext);

export const WRITTEN_FORMATS: readonly WrittenRow[] = FORMATS.filter((f): f is WrittenRow => f.written !== null);

export function subtitleFilter(name: string): DialogFilter[] {
  return [{ name, extensions: [...SUBTITLE_EXTENSIONS] }];
}

export function writtenFormatForCodec(codec: string): WrittenFormat {
  const named = WRITTEN_FORMATS.find((f) => (f.streamCodecs as readonly string[]).includes(codec));
  return (named ?? WRITTEN_FORMATS[0]).ext;
}
