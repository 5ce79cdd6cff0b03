import type { PageId } from '../state';

export interface NavItem {
  id: PageId;
  label: string;
  icon: string;
  group?: string;
}

// The sidebar's entries in display order; a group heading stands above its first entry.
export const NAV_ITEMS: readonly NavItem[] = [
  { id: 'extract', label: '1. 영상 불러오기', icon: '\u21E9', group: '작업 흐름' },
  { id: 'asr', label: '2. AI 음성인식', icon: '\u266B' },
  { id: 'translate', label: '3. 번역', icon: '\u6587' },
  { id: 'workshop', label: '4. 자막 작업실', icon: '\u270E' },
  { id: 'benchmark', label: 'ASR 벤치마크', icon: '\u2263', group: '도구' },
  { id: 'models', label: '모델 관리', icon: '\u25A3' },
  { id: 'logs', label: '로그', icon: '\u2630' },
  { id: 'settings', label: '설정', icon: '\u2699' },
];
