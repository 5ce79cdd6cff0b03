// A button of an editing action: its label, its keys (or hint) as the title, enabled while the
// action can act, and the action's effect on a click.
import { actionNamed, titleOf, type EditActionName, type EditTarget } from './editActions';

export function ActionButton({ name, target, className }: { name: EditActionName; target: EditTarget; className?: string }) {
  const action = actionNamed(name);
  return (
    <button
      className={className}
      title={titleOf(action)}
      disabled={!action.enabled(target)}
      onClick={() => action.effect(target)}
    >
      {action.label}
    </button>
  );
}
