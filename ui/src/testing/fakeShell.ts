// A stand-in for the desktop shell in component tests: commands answer from a table of handlers
// (a missing one rejects like an unknown command), every call is recorded, and the test emits
// events itself.
type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeShell {
  // Command name and arguments (as the page passed them) of every call, in call order; a
  // subscription is recorded as "listen:" and the event's name.
  calls: [string, Record<string, unknown>][];
  // The promise each command call answered, in call order.
  answers: Promise<unknown>[];
  handle(cmd: string, handler: Handler): void;
  emit(event: string, payload: unknown): void;
  // Events that have at least one subscriber.
  listening(event: string): boolean;
  callsOf(cmd: string): Record<string, unknown>[];
  // The arguments' JSON text that the page made itself for each call of a command (undefined where
  // it left that to the bridge).
  argsJsonOf(cmd: string): (Blob | undefined)[];
}

export function installFakeShell(handlers: Record<string, Handler> = {}): FakeShell {
  const table = new Map(Object.entries(handlers));
  const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
  const calls: [string, Record<string, unknown>][] = [];
  const answers: Promise<unknown>[] = [];
  const made: [string, Blob | undefined][] = [];
  window.__VK__ = {
    label: 'main',
    convertFileSrc: (path) => `media://${path}`,
    invoke: (cmd, args, argsJson) => {
      calls.push([cmd, args as Record<string, unknown>]);
      made.push([cmd, argsJson]);
      const handler = table.get(cmd);
      const answer = handler ? Promise.resolve().then(() => handler(args ?? {})) : Promise.reject(`Command ${cmd} not found`);
      answers.push(answer);
      return answer;
    },
    listen: (event, handler) => {
      calls.push([`listen:${event}`, {}]);
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return Promise.resolve(() => set.delete(handler));
    },
  };
  return {
    calls,
    answers,
    handle: (cmd, handler) => table.set(cmd, handler),
    emit: (event, payload) => listeners.get(event)?.forEach((h) => h({ event, payload })),
    listening: (event) => (listeners.get(event)?.size ?? 0) > 0,
    callsOf: (cmd) => calls.filter(([c]) => c === cmd).map(([, a]) => a),
    argsJsonOf: (cmd) => made.filter(([c]) => c === cmd).map(([, j]) => j),
  };
}
