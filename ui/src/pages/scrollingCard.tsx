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

// The shadow of a card that grows with what it holds, drawn by four bands inside it (.card-band in
// the base sheet): a draw of the card's insides then draws no shadow, and a draw of the card whole
// blurs the shadow over its bands only.
export function CardBands() {
  return (
    <>
      <div className="card-band top" aria-hidden="true" />
      <div className="card-band right" aria-hidden="true" />
      <div className="card-band bottom" aria-hidden="true" />
      <div className="card-band left" aria-hidden="true" />
    </>
  );
}
