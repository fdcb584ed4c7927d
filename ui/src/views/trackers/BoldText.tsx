// BoldText: a line in which "**" marks bold words, drawn as text.
import { boldPieces } from '../../rules/display';

export function BoldText({ text }: { text: string }) {
  return <>{boldPieces(text).map((p, i) => (p.bold ? <b key={i}>{p.text}</b> : <span key={i}>{p.text}</span>))}</>;
}
