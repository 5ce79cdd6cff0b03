// The card "검색 / 일괄 수정": find, replace all, and the time shift of all cues. The fields live
// in the page, which also filters the list by the matches.
import { useDocument } from '../../state';
import { lenientInt, nextMatch, type Scope } from './workshopLogic';
import type { Cue } from '../../api';

export interface SearchState {
  find: string;
  replace: string;
  scope: Scope;
  caseSensitive: boolean;
  matchesOnly: boolean;
  shift: string;
}

export const INITIAL_SEARCH: SearchState = {
  find: '',
  replace: '',
  scope: 'both',
  caseSensitive: false,
  matchesOnly: false,
  shift: '0',
};

interface SearchCardProps {
  search: SearchState;
  setSearch: (update: (prev: SearchState) => SearchState) => void;
  matches: Cue[];
  curMs: () => number;
  onSelect: (id: number) => void;
  centreRow: (id: number) => void;
  setNote: (note: string) => void;
}

export function SearchCard({ search, setSearch, matches, curMs, onSelect, centreRow, setNote }: SearchCardProps) {
  const { replaceAll, shiftAll } = useDocument();
  const set = <K extends keyof SearchState>(key: K, value: SearchState[K]) => setSearch((s) => ({ ...s, [key]: value }));

  const findNext = () => {
    const m = nextMatch(matches, curMs());
    if (!m) return;
    onSelect(m.id);
    centreRow(m.id);
  };

  const shift = () => {
    const ms = lenientInt(search.shift);
    if (ms) shiftAll(ms);
  };

  return (
    <section className="card">
      <h2>검색 / 일괄 수정</h2>
      <div className="field">
        <input placeholder="찾기" value={search.find} onChange={(e) => set('find', e.target.value)} />
        <input placeholder="바꾸기" value={search.replace} onChange={(e) => set('replace', e.target.value)} />
      </div>
      <div className="actions tight">
        <select className="search-scope" value={search.scope} onChange={(e) => set('scope', e.target.value as Scope)}>
          <option value="both">원문+번역</option>
          <option value="source">원문</option>
          <option value="translation">번역</option>
        </select>
        <label>
          <input type="checkbox" checked={search.caseSensitive} onChange={(e) => set('caseSensitive', e.target.checked)} />
          {' 대소문자'}
        </label>
        <label>
          <input type="checkbox" checked={search.matchesOnly} onChange={(e) => set('matchesOnly', e.target.checked)} />
          {' 일치 항목만 보기'}
        </label>
        <span className="muted">{search.find !== '' ? `${matches.length}개 일치` : ''}</span>
        <button className="ghost" disabled={matches.length === 0} onClick={findNext}>
          다음 찾기
        </button>
        <button
          disabled={matches.length === 0}
          onClick={() => setNote(`${replaceAll(search.find, search.replace, search.scope, search.caseSensitive)}건 바꿈`)}
        >
          모두 바꾸기
        </button>
      </div>
      <div className="actions tight shift-row">
        <span className="muted">전체 시간 이동(ms)</span>
        <input className="shift-ms" value={search.shift} onChange={(e) => set('shift', e.target.value)} />
        <button className="ghost" onClick={shift}>
          적용
        </button>
      </div>
    </section>
  );
}
