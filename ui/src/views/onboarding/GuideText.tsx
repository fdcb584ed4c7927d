// GuideText: a guide's text, with bold words and key caps.
import type { Piece } from '../../rules/onboarding';

export function GuideText({ pieces }: { pieces: Piece[] }) {
  return (
    <>
      {pieces.map((p, i) => (p.kind === 'key' ? <kbd key={i}>{p.text}</kbd> : p.kind === 'bold' ? <b key={i}>{p.text}</b> : <span key={i}>{p.text}</span>))}
    </>
  );
}
