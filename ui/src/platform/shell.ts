// The desktop shell as the page sees it: the command bridge, event subscription, the page's own
// window, the file dialogs, file drops and the URLs of local videos. The shell injects
// window.__VK__ before any script of the page runs.

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

interface ShellInternals {
  invoke(cmd: string, args?: Record<string, unknown>, argsJson?: Blob): Promise<unknown>;
  listen(event: string, handler: (e: ShellEvent<unknown>) => void): Promise<() => void>;
  convertFileSrc(path: string): string;
  label: string;
}

declare global {
  interface Window {
    __VK__?: ShellInternals;
  }
}

function internals(): ShellInternals {
  const vk = window.__VK__;
  if (!vk) throw new Error('데스크톱 셸 밖에서는 동작하지 않습니다.');
  return vk;
}

// Calls a backend command (or a shell operation) with named JSON arguments. `argsJson`, when given,
// is their JSON text already made (UTF-8), which the bridge sends instead of making it again.
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}, argsJson?: Blob): Promise<T> {
  return internals().invoke(cmd, args, argsJson) as Promise<T>;
}

// Subscribes to a named event; the promise yields the operation that ends the subscription.
export function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<() => void> {
  return internals().listen(event, handler as (e: ShellEvent<unknown>) => void);
}

// The URL through which a video element plays a local file that the backend admitted.
export function convertFileSrc(path: string): string {
  return internals().convertFileSrc(path);
}

// Events of the shell itself.
export const RESIZED = 'shell:resized';
export const DRAG_ENTER = 'shell:drag-enter';
export const DRAG_LEAVE = 'shell:drag-leave';
export const DRAG_DROP = 'shell:drag-drop';

export interface PhysicalSize {
  width: number;
  height: number;
}

// Payload of drag-enter and drop: the dropped files' local paths.
export interface DragDropPayload {
  paths: string[];
  position: { x: number; y: number };
}

// The marker of an element whose own box moves the window when pressed (and toggles maximise on
// a double click); spread it onto the element.
export const DRAG_REGION_ATTR = 'data-vk-drag-region';
export const DRAG_REGION = { [DRAG_REGION_ATTR]: '' } as const;

export function isDragRegion(el: Element): boolean {
  return el.hasAttribute(DRAG_REGION_ATTR);
}

export interface FileDragHandlers {
  enter(): void;
  leave(): void;
  // The dropped files' paths, in the order of the drop (empty when the drop carried none).
  drop(paths: string[]): void;
}

// Follows files dragged over the window and dropped on it; the promise yields the operation that
// ends all three subscriptions.
export async function onFileDrag(handlers: FileDragHandlers): Promise<() => void> {
  const stops = await Promise.all([
    listen(DRAG_ENTER, () => handlers.enter()),
    listen(DRAG_LEAVE, () => handlers.leave()),
    listen<Partial<DragDropPayload> | null>(DRAG_DROP, (e) => {
      const paths = e.payload?.paths;
      handlers.drop(Array.isArray(paths) ? paths.filter((p): p is string => typeof p === 'string') : []);
    }),
  ]);
  return () => stops.forEach((stop) => stop());
}

export interface AppWindow {
  label: string;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  isMaximized(): Promise<boolean>;
  // The colours of what the shell draws itself (the drop-down lists' popups).
  setTheme(theme: 'dark' | 'light'): Promise<void>;
  onResized(handler: (e: ShellEvent<PhysicalSize>) => void): Promise<() => void>;
}

// The page's own window; every operation addresses it by its label.
export function getCurrentWindow(): AppWindow {
  const label = window.__VK__?.label ?? 'main';
  const op = <T>(name: string) => invoke<T>(`shell:window.${name}`, { label });
  return {
    label,
    minimize: () => op<void>('minimize'),
    toggleMaximize: () => op<void>('toggle_maximize'),
    close: () => op<void>('close'),
    isMaximized: () => op<boolean>('is_maximized'),
    setTheme: (theme) => invoke<void>('shell:window.set_theme', { label, theme }),
    onResized: (handler) => listen<PhysicalSize>(RESIZED, handler),
  };
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

// `title` names the dialog's action in its window title.
export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

// The chosen file's path, or null when the user cancels.
export function open(options: OpenDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('shell:dialog.open', { ...options });
}

export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('shell:dialog.save', { ...options });
}
