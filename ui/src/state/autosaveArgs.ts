// The autosave's arguments, {"project": …}, as the UTF-8 bytes of the very JSON text that
// JSON.stringify makes of them, put together from a piece kept with each cue. Cues are never changed
// in place (an edit makes new cue objects), so a cue's piece never goes stale, and after an edit only
// the new cues are written again; the whole is put together a slice of work at a time.
import type { Cue, Project } from '../api';

const encoder = new TextEncoder();
const COMMA = encoder.encode(',');
// Cues joined into one part per slice: well under a millisecond of work.
const CUES_PER_PART = 500;

const pieces = new WeakMap<object, Uint8Array>();

// The JSON text of one cue as an element of the list.
function cuePiece(cue: Cue): Uint8Array {
  if (typeof cue !== 'object' || cue === null) return encoder.encode(JSON.stringify(cue) ?? 'null');
  let piece = pieces.get(cue);
  if (piece === undefined) {
    piece = encoder.encode(JSON.stringify(cue));
    pieces.set(cue, piece);
  }
  return piece;
}

// The steps that write the arguments of an autosave of `project`: each yield ends a slice of the
// work, and the last step answers the arguments. The project's fields are written as JSON.stringify
// writes an object's: in their order, those without a JSON form left out.
function* argsSteps(project: Project): Generator<void, Blob, void> {
  const parts: BlobPart[] = [];
  let text = '{"project":{';
  let first = true;
  for (const key of Object.keys(project)) {
    const value: unknown = (project as unknown as Record<string, unknown>)[key];
    const comma = first ? '' : ',';
    if (key === 'cues' && Array.isArray(value)) {
      parts.push(`${text}${comma}"cues":[`);
      for (let at = 0; at < value.length; at += CUES_PER_PART) {
        const run: Uint8Array[] = [];
        for (let i = at; i < Math.min(at + CUES_PER_PART, value.length); i++) {
          if (i > 0) run.push(COMMA);
          run.push(cuePiece(value[i] as Cue));
        }
        parts.push(new Blob(run as BlobPart[]));
        yield;
      }
      text = ']';
    } else {
      const json = JSON.stringify(value);
      if (json === undefined) continue;
      text += `${comma}${JSON.stringify(key)}:${json}`;
    }
    first = false;
  }
  parts.push(`${text}}}`);
  return new Blob(parts);
}

// The arguments of one autosave, made in slices ahead of it or all at once.
export class AutosaveArgs {
  private readonly steps: Generator<void, Blob, void>;
  private made: Blob | undefined;

  constructor(project: Project) {
    this.steps = argsSteps(project);
  }

  // Works on until `until` (a performance.now() time) has passed; true once the arguments are made.
  work(until: number): boolean {
    while (this.made === undefined) {
      const step = this.steps.next();
      if (step.done) this.made = step.value;
      else if (performance.now() >= until) return false;
    }
    return true;
  }

  // The arguments, with whatever is left made now.
  finish(): Blob {
    this.work(Infinity);
    return this.made as Blob;
  }
}
