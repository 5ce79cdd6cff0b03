import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { benchRequest, bestValue, isBest, rangeValue, type BenchForm } from './bench';
import { benchResult } from './fixtures';
import { formatMetric, NOT_MEASURED } from './metrics';

const html = (node: React.ReactNode) => renderToStaticMarkup(<>{node}</>);

describe('range fields', () => {
  it.each([
    ['', undefined],
    ['  ', undefined],
    ['10', 10],
    [' 2.5 ', 2.5],
    ['abc', null],
    ['1,5', null],
    ['Infinity', null],
  ])('%j', (text, value) => {
    expect(rangeValue(text)).toBe(value);
  });

  const form: BenchForm = {
    videoPath: '/v/clip.mkv',
    audioOrdinal: 0,
    parallel: false,
    stripAnnotations: true,
    readingCer: true,
    start: '10',
    end: '',
    reference: null,
    engines: ['a', 'b'],
    device: 'cpu',
  };

  it('leaves a blank end and a missing reference out, and sends null for text that is no number', () => {
    expect(benchRequest('bench-1', form)).toEqual({
      job_id: 'bench-1',
      video_path: '/v/clip.mkv',
      audio_ordinal: 0,
      language: 'ja',
      parallel: false,
      strip_annotations: true,
      reading_cer: true,
      start_sec: 10,
      engines: [
        { id: 'a', device: 'cpu' },
        { id: 'b', device: 'cpu' },
      ],
    });
    const other = benchRequest('bench-2', { ...form, start: '  ', end: 'abc', reference: [] });
    expect('start_sec' in other).toBe(false);
    expect(other.end_sec).toBeNull();
    expect(other.reference).toEqual([]);
  });
});

const result = benchResult;

describe('best-value marks', () => {
  it('marks every tie with the minimum and never a failed row', () => {
    const rows = [
      result({ engine_id: 'a', cer: 0.05 }),
      result({ engine_id: 'b', cer: 0.07 }),
      result({ engine_id: 'c', cer: 0.05 }),
      result({ engine_id: 'd', ok: false, cer: 0.01 }),
    ];
    const best = bestValue(rows, 'cer');
    expect(best).toBe(0.05);
    expect(rows.map((r) => isBest(r, 'cer', best))).toEqual([true, false, true, false]);
  });

  it('marks nothing when no successful row has a value', () => {
    const rows = [result({ rtf_infer: null }), result({ ok: false, rtf_infer: 0.2 })];
    const best = bestValue(rows, 'rtf_infer');
    expect(best).toBeNull();
    expect(rows.some((r) => isBest(r, 'rtf_infer', best))).toBe(false);
  });

  it('takes 0 as a value', () => {
    const rows = [result({ cer_reading: 0 }), result({ cer_reading: 0.3 })];
    expect(bestValue(rows, 'cer_reading')).toBe(0);
  });
});

describe('formatMetric', () => {
  it.each([
    [null, 3, '', html(NOT_MEASURED)],
    [undefined, 0, ' MB', html(NOT_MEASURED)],
    [0, 3, '', '0.000'],
    [0.12345, 3, '', '0.123'],
    [1536.6, 0, ' MB', '1537 MB'],
  ])('%s with %i decimals', (value, decimals, unit, out) => {
    expect(html(formatMetric(value, decimals, unit))).toBe(out);
  });

  it('shows the muted word for a value not measured', () => {
    expect(html(NOT_MEASURED)).toBe('<span class="muted">미측정</span>');
  });
});
