import { describe, expect, it } from 'vitest';
import { fileStem, formatClock, formatDuration, formatSize, formatTime, parseTime } from './format';

describe('formatTime', () => {
  it.each([
    [3_723_004.6, '01:02:03.005'],
    [-5, '00:00:00.000'],
    [0, '00:00:00.000'],
    [359_999_999, '99:59:59.999'],
    [360_000_000, '100:00:00.000'],
    [999.5, '00:00:01.000'],
    [59_999.4, '00:00:59.999'],
  ])('%s → %s', (ms, text) => expect(formatTime(ms)).toBe(text));
});

describe('parseTime', () => {
  it.each([
    ['1:02:03.5', 3_723_500],
    ['2:3,25', 123_250],
    ['12:34:56.789', 45_296_789],
    ['  0:01.1 \n', 1_100],
    ['\u3000 1:00 \u00a0', 60_000],
    ['75:00', 4_500_000],
    ['1:75', 135_000],
    ['0:00:00,05', 50],
  ])('%j → %s', (text, ms) => expect(parseTime(text)).toBe(ms));

  it.each(['90', '1:2:3:4', '0:01.1234', '1:2.', '-1:00', '+1:00', '1:2:', '', '１:２', 'a:bc', '1 :2'])(
    '%j gives no value',
    (text) => expect(parseTime(text)).toBeUndefined(),
  );
});

describe('formatSize', () => {
  it.each([
    [0, '0 KB'],
    [511, '0 KB'],
    [512, '1 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [1_073_741_823, '1024.0 MB'],
    [1_073_741_824, '1.00 GB'],
    [1_610_612_736, '1.50 GB'],
  ])('%s → %s', (bytes, text) => expect(formatSize(bytes)).toBe(text));
});

describe('formatDuration', () => {
  it.each([
    [undefined, '-'],
    [null, '-'],
    [0, '0:00:00'],
    [36_000, '10:00:00'],
    [5_025.4, '1:23:45'],
    [59.5, '0:01:00'],
  ])('%s → %s', (s, text) => expect(formatDuration(s)).toBe(text));
});

describe('formatClock', () => {
  it('shows the local time of day with milliseconds', () => {
    const d = new Date(2024, 0, 2, 3, 4, 5, 6);
    expect(formatClock(d.getTime())).toBe('03:04:05.006');
    expect(formatClock(new Date(2024, 0, 2, 23, 59, 59, 999).getTime())).toBe('23:59:59.999');
  });
});

describe('fileStem', () => {
  it.each([
    ['a.b.mkv', 'a.b'],
    ['movie', 'movie'],
    ['.hidden', ''],
    ['name.', 'name.'],
    ['C:\\videos\\clip.mp4', 'clip'],
    ['/home/u/영상 1.webm', '영상 1'],
    ['dir.d/file', 'file'],
  ])('%s → %j', (path, stem) => expect(fileStem(path)).toBe(stem));
});
