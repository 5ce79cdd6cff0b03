// How a measure shows in the result table: a value not measured is the muted word, never 0.
import type { ReactNode } from 'react';

export const NOT_MEASURED: ReactNode = <span className="muted">미측정</span>;

export function formatMetric(value: number | null | undefined, decimals: number, unit: string): ReactNode {
  if (value === null || value === undefined) return NOT_MEASURED;
  return value.toFixed(decimals) + unit;
}
