// The buttons of the editing actions in one bar: each shows its label and its keys (or hint) as its
// title, is enabled while its action can act and runs the action's effect on a click.
import { EDIT_ACTIONS, titleOf, type EditAction, type EditTarget } from './editActions';

export function ActionButtons({ bar, target }: { bar: NonNullable<EditAction['bar']>; target: EditTarget }) {
  const actions: readonly EditAction[] = EDIT_ACTIONS;
  return actions
    .filter((action) => action.bar === bar)
    .map((action) => (
      <button
        key={action.name}
        className={action.plain ? undefined : 'ghost'}
        title={titleOf(action)}
        disabled={!action.enabled(target)}
        onClick={() => action.effect(target)}
      >
        {action.label}
      </button>
    ));
}
