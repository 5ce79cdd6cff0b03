// A card that scrolls its own content, in a frame whose four bands draw the card's shadow (.card-frame
// in the base sheet): scrolling then redraws no shadow but at the card's corners.
import type { ReactNode } from 'react';

export function ScrollingCard({ frame, className, children }: { frame: string; className: string; children: ReactNode }) {
  return (
    <div className={`card-frame ${frame}`}>
      <div className="card-shade top" aria-hidden="true" />
      <div className="card-shade right" aria-hidden="true" />
      <div className="card-shade bottom" aria-hidden="true" />
      <div className="card-shade left" aria-hidden="true" />
      <div className={`${className} card`}>{children}</div>
    </div>
  );
}
