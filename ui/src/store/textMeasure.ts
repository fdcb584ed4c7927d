// textMeasure.ts: the width of a text in the canvas cards' 12 px interface font, for the
// layout's summary line counts.
//
// One 2D context for the page, made on first use. The layout keeps each text's line count, so
// a text is measured once; until the interface font has loaded, widths come from a fallback
// font and the layout's cache would keep them, so the canvas view asks for a new measure (and
// with it an empty cache) when the fonts are ready.
import type { MeasureText } from '../rules/cardSize';

const FONT = '12px Onest, ui-sans-serif, system-ui, sans-serif';

/** A measure backed by a canvas context, or null where the page has none (the layout then counts characters). */
export function canvasTextMeasure(doc: Document = document): MeasureText | null {
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = doc.createElement('canvas').getContext('2d');
  } catch {
    context = null;
  }
  if (!context) return null;
  const ctx = context;
  ctx.font = FONT;
  return (text: string) => ctx.measureText(text).width;
}
