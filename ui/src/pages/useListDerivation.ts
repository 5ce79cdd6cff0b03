// Keeps a value derived from a list across redraws, so that the derivation can bring the previous
// value up to date instead of reading the whole list again after every edit.
import { useRef } from 'react';
import type { Derived } from '../state/cueIndex';

// `derive` gets the previous list and value while `deps` (what else the value depends on) stay
// equal, and nothing after they changed; an unchanged list and deps answer the previous value.
export function useListDerivation<V, I>(
  list: readonly I[],
  deps: readonly unknown[],
  derive: (list: readonly I[], prev?: Derived<V, I>) => V,
): V {
  const last = useRef<{ derived: Derived<V, I>; deps: readonly unknown[] } | null>(null);
  const l = last.current;
  const same = l !== null && l.deps.length === deps.length && l.deps.every((d, i) => Object.is(d, deps[i]));
  if (same && l.derived.list === list) return l.derived.value;
  const value = derive(list, same ? l.derived : undefined);
  last.current = { derived: { list, value }, deps };
  return value;
}
