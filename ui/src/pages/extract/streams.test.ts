import { describe, expect, it } from 'vitest';
import {
  bitRateText,
  kindLabel,
  streamInfoText,
  streamSaveFilters,
  streamSavePath,
  titleText,
} from './streams';
import { writtenFormatForCodec } from '../../subtitleFormats';
import type { StreamInfo } from '../../api';

const stream = (over: Partial<StreamInfo>): StreamInfo => ({
  index: 0,
  kind: 'video',
  codec: 'h264',
  codec_long: null,
  bit_rate: null,
  language: null,
  title: null,
  width: null,
  height: null,
  fps: null,
  channels: null,
  sample_rate: null,
  is_default: false,
  is_forced: false,
  text_based: false,
  ...over,
});

describe('streamInfoText', () => {
  it.each([
    [{ kind: 'video', width: 1920, height: 1080, fps: 23.976023 }, '1920×1080 · 23.976 fps'],
    [{ kind: 'video', width: 640, height: 360, fps: 25 }, '640×360 · 25.000 fps'],
    [{ kind: 'video', width: 640, height: 360, fps: 0 }, '640×360'],
    [{ kind: 'video', width: 640, height: 360 }, '640×360'],
    [{ kind: 'audio', channels: 2, sample_rate: 48000 }, '2ch · 48000 Hz'],
    [{ kind: 'audio' }, '?ch · ? Hz'],
    [{ kind: 'subtitle', text_based: true }, '텍스트 자막'],
    [{ kind: 'subtitle', text_based: false }, '이미지 자막 (미지원)'],
  ] as [Partial<StreamInfo>, string][])('%j → %s', (over, text) => expect(streamInfoText(stream(over))).toBe(text));
});

describe('stream table cells', () => {
  it('names the kinds and leaves others empty', () => {
    expect(['video', 'audio', 'subtitle', 'data'].map(kindLabel)).toEqual(['비디오', '오디오', '자막', '']);
  });

  it('marks default and forced streams after the title', () => {
    expect(titleText(stream({}))).toBe('-');
    expect(titleText(stream({ title: '日本語', is_default: true, is_forced: true }))).toBe('日本語 (기본) (강제)');
    expect(titleText(stream({ is_forced: true }))).toBe('- (강제)');
  });

  it.each([
    [null, '-'],
    [0, '-'],
    [1_499_600, '1500 kbps'],
    [128_400, '128 kbps'],
  ])('bit rate %s → %s', (rate, text) => expect(bitRateText(rate)).toBe(text));
});

describe('saving a stream', () => {
  it.each([
    ['ass', 'ass'],
    ['ssa', 'ass'],
    ['webvtt', 'vtt'],
    ['subrip', 'srt'],
    ['mov_text', 'srt'],
    ['text', 'srt'],
    ['ASS', 'srt'],
  ])('codec %s is saved as .%s', (codec, ext) => expect(writtenFormatForCodec(codec)).toBe(ext));

  it.each([
    ['/home/u/clips/ep01.mkv', 'srt', '/home/u/clips/ep01.srt'],
    ['D:\\clips\\ep01.mkv', 'srt', 'D:\\clips\\ep01.srt'],
    ['/home/u/clips/ep01', 'ass', '/home/u/clips/ep01.ass'],
    ['/home/u/my.clips/ep01', 'vtt', '/home/u/my.clips/ep01.vtt'],
    ['D:\\my.clips\\ep01', 'vtt', 'D:\\my.clips\\ep01.vtt'],
    ['/home/u/a.b.mkv', 'srt', '/home/u/a.b.srt'],
  ])('%s as %s → %s', (video, ext, path) => expect(streamSavePath(video, ext)).toBe(path));

  it('repeats the stream format first among the filters', () => {
    expect(streamSaveFilters('vtt').map((f) => f.name)).toEqual(['VTT', 'SRT', 'ASS', 'WebVTT']);
    expect(streamSaveFilters('ass')[0]).toEqual({ name: 'ASS', extensions: ['ass'] });
  });
});
