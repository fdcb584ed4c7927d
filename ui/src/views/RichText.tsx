// RichText: a short text's pieces (rules/richText): bold words, code and key caps.
import type { RichPiece } from '../rules/richText';

const draw = (p: RichPiece, i: number) =>
  p.kind === 'key' ? <kbd key={i}>{p.text}</kbd> : p.kind === 'bold' ? <b key={i}>{p.text}</b> : p.kind === 'code' ? <code key={i}>{p.text}</code> : <span key={i}>{p.text}</span>;

export function RichText({ pieces }: { pieces: readonly RichPiece[] }) {
  return <>{pieces.map(draw)}</>;
}
