// The settings page's path fields.
import type { DialogFilter } from '../../platform/shell';

export type ToolPath = 'ffmpeg_path' | 'ffprobe_path';

// Programs here carry no extension, so the executable filter admits every file.
export const EXECUTABLE_FILTER: DialogFilter[] = [{ name: '실행 파일', extensions: ['*'] }];

// An emptied field means "look the program up".
export const pathField = (text: string): string | null => (text === '' ? null : text);
