import { describe, expect, it } from 'vitest';
import { UNSUPPORTED_DROP } from './state/lifecycle';
import { SUBTITLE_EXTENSIONS, WRITTEN_FORMATS, subtitleFilter } from './subtitleFormats';

describe('subtitle formats', () => {
  it('opens the four extensions the backend imports, in its order', () => {
    expect(SUBTITLE_EXTENSIONS).toEqual(['srt', 'ass', 'ssa', 'vtt']);
    expect(subtitleFilter('자막')).toEqual([{ name: '자막', extensions: ['srt', 'ass', 'ssa', 'vtt'] }]);
  });

  it('writes SRT, ASS and WebVTT under their own names', () => {
    expect(WRITTEN_FORMATS.map((f) => [f.ext, f.written.label, f.written.filterName])).toEqual([
      ['srt', 'SRT', 'SRT'],
      ['ass', 'ASS', 'ASS'],
      ['vtt', 'VTT', 'WebVTT'],
    ]);
  });

  it('names the subtitle extensions in the refusal of a drop', () => {
    expect(UNSUPPORTED_DROP).toBe(
      '지원하지 않는 파일입니다. 영상(mkv, mp4 …), 자막(srt, ass, ssa, vtt), 프로젝트(.json)를 놓아주세요.',
    );
  });
});
