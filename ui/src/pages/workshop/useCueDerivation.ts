// Keeps a value derived from the cue list across redraws, so that the derivation can bring the
// previous value up to date instead of reading the whole list again after every edit.
import { useRef } from 'react';
import type { Cue } from '../../api';
import type { Derived } from '../../state/cueIndex';

// `derive` gets the previous list and value while `deps` (what else the value depends on) stay
// equal, and nothing after they changed; an unchanged list and deps answer the previous value.
export function useCueDerivation<T>(
  cues: readonly Cue[],
  deps: readonly unknown[],
  derive: (cues: readonly Cue[], prev?: Derived<T>) => T,
): T {
  const last = useRef<{ derived: Derived<T>; deps: readonly unknown[] } | null>(null);
  const l = last.current;
  const same = l !== null && l.deps.length === deps.length && l.deps.every((d, i) => Object.is(d, deps[i]));
  if (same && l.derived.cues === cues) return l.derived.value;
  const value = derive(cues, same ? l.derived : undefined);
  last.current = { derived: { cues, value }, deps };
  return value;
}
