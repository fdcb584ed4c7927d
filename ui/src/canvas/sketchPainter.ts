// sketchPainter.ts: draws the world's sketch on the canvas's own 2D canvas while the camera
// moves, in the world's colours and at the camera's place, so the cards seem to stay where
// they are while the browser is spared drawing them again at every scale and place.
//
// Each sketch is recorded once, when the page is idle, into batches in world units: one path
// for every shape of one colour, and the words grouped by font and colour. A frame then costs a few fills and
// strokes plus the words of the cards on screen; words too small to read at the frame's scale
// are drawn as bars.
import { GRID_MARGIN, type Viewport, gridCell, gridShift } from '../rules/viewport';
import type { SketchBox, WorldSketch } from '../rules/worldSketch';

/** The status classes that share another status's colour. */
const STATUS_COLOUR: Record<string, string> = { unfinished: 'approval', waiting: 'approval' };

/** How many wrapped texts are kept before the cache starts afresh. */
const MAX_LINES = 5000;

/** Text smaller than this on screen is drawn as a bar: no one reads it while the camera moves. */
const LEGIBLE_PX = 7;

/** The dashes of a dashed border, as the browser draws a 1 px one. */
const DASH = [3, 3];
/** A card's "More actions" button, a main button in a card's foot, a tag. */
const MENU = { w: 34, h: 27.4 };
const CTA_H = 29.4;
const MINI_H = 23.4;
const TAG_H = 18;

/** Ascent and descent by font, measured once. */
const METRICS = new Map<string, { ascent: number; descent: number }>();

interface Look {
  pill: number;
  title: number;
  titleLines: number;
  text: number;
  textLines: number;
  well: boolean;
  rows: boolean;
}

// The full and the reduced card, in the sizes of the card's own styles.
const FULL: Look = { pill: 11, title: 14, titleLines: 2, text: 12, textLines: 3, well: true, rows: true };
const REDUCED: Look = { pill: 15, title: 24, titleLines: 3, text: 19, textLines: 3, well: false, rows: false };

interface Shape {
  path: Path2D;
  fill: string;
  stroke: string;
  width: number;
  dash: number[];
  alpha: number;
  /** Whether the line thins out with the zoom instead of keeping a device pixel. */
  thins: boolean;
}

interface Run {
  text: string;
  x: number;
  y: number;
  /** The room the run has: a word longer than its line is squeezed into it. */
  room: number;
  /** The box the run belongs to, for leaving out what is off screen. */
  box: SketchBox['rect'];
}

interface Words {
  font: string;
  size: number;
  colour: string;
  alpha: number;
  runs: Run[];
  /** The same words as bars, for scales at which they cannot be read. */
  bars: Path2D;
}

interface Ops {
  shapes: Shape[];
  words: Words[];
}

interface Line {
  text: string;
  /** Its width, at most the room it was wrapped into. */
  width: number;
  room: number;
}

/** A rounded rectangle's path, or a plain one where the browser has no roundRect. */
function rounded(path: Path2D, x: number, y: number, w: number, h: number, r: number) {
  if (typeof path.roundRect === 'function') path.roundRect(x, y, w, h, r);
  else path.rect(x, y, w, h);
}

/** Records one sketch in batches; wrapped lines come from `known` or are measured on `ctx`. */
class Recorder {
  private shapes = new Map<string, Shape>();
  private words = new Map<string, Words>();

  constructor(
    private readonly ctx: CanvasRenderingContext2D,
    private readonly colour: (name: string) => string,
    private readonly family: string,
    private readonly mono: string,
    private readonly known: Map<string, Line[]>,
  ) {}

  shape(fill: string, stroke: string, width: number, dash: number[], alpha: number, thins = dash.length > 0): Path2D {
    const key = `${fill}|${stroke}|${width}|${dash.join()}|${alpha}|${thins}`;
    let s = this.shapes.get(key);
    if (!s) this.shapes.set(key, (s = { path: new Path2D(), fill, stroke, width, dash, alpha, thins }));
    return s.path;
  }

  /** Wraps `text` into at most `max` lines of `width`, the last one cut with an ellipsis. */
  wrap(font: string, text: string, width: number, max: number): Line[] {
    const key = `${font}|${width}|${max}|${text}`;
    const known = this.known.get(key);
    if (known) return known;
    const ctx = this.ctx;
    ctx.font = font;
    const lines: string[] = [];
    let line = '';
    for (const word of text.split(/\s+/)) {
      if (!word) continue;
      const next = line ? `${line} ${word}` : word;
      if (!line || ctx.measureText(next).width <= width) {
        line = next;
        continue;
      }
      if (lines.length === max - 1) {
        line = `${line}…`;
        break;
      }
      lines.push(line);
      line = word;
    }
    if (line) lines.push(line);
    const out = lines.map((t) => ({ text: t, width: Math.min(width, ctx.measureText(t).width), room: width }));
    this.known.set(key, out);
    return out;
  }

  /**
   * Where a line of `font` has its baseline in a line box `lh` high: as CSS puts it, with the
   * font's ascent and descent centred in the box.
   */
  private baseline(font: string, size: number, lh: number): number {
    let m = METRICS.get(font);
    if (!m) {
      this.ctx.font = font;
      const t = this.ctx.measureText('Hg');
      m = { ascent: t.fontBoundingBoxAscent ?? size * 0.92, descent: t.fontBoundingBoxDescent ?? size * 0.24 };
      METRICS.set(font, m);
    }
    return (lh - (m.ascent + m.descent)) / 2 + m.ascent;
  }

  /** Lines of text in line boxes `lh` high from y, the first box's top; answers the y below them. */
  text(b: SketchBox, lines: Line[], x: number, y: number, size: number, weight: number, colour: string, alpha: number, lh = size * 1.45, family = this.family): number {
    const font = `${weight} ${size}px ${family}`;
    const key = `${font}|${colour}|${alpha}`;
    let w = this.words.get(key);
    if (!w) this.words.set(key, (w = { font, size, colour, alpha, runs: [], bars: new Path2D() }));
    const base = this.baseline(font, size, lh);
    for (const line of lines) {
      w.runs.push({ text: line.text, x, y: y + base, room: line.room, box: b.rect });
      w.bars.rect(x, y + (lh - size * 0.6) / 2, line.width, size * 0.6);
      y += lh;
    }
    return y;
  }

  /** The outline and fill of a box; a selected one is ringed in the accent colour. */
  frame(b: SketchBox, radius: number, fill: string, edge: string, dashed: boolean, alpha: number) {
    const { x, y, w, h } = b.rect;
    rounded(this.shape(fill, '', 0, [], alpha), x, y, w, h, radius);
    const stroke = b.selected ? this.colour('accent') : edge;
    // Borders are drawn inside the box, as the browser draws them.
    rounded(this.shape('', stroke, b.selected ? 2 : 1, dashed ? DASH : [], alpha), x + 0.5, y + 0.5, w - 1, h - 1, radius);
  }

  /** A small button: its face, its edge and its label in one line box. */
  button(b: SketchBox, label: string, right: number, top: number, h: number, pad: number, cta: boolean, alpha: number) {
    const weight = cta ? 600 : 400;
    const line = this.wrap(`${weight} 12px ${this.family}`, label, 200, 1);
    const w = (line[0]?.width ?? 0) + pad * 2 + (cta ? 0 : 2);
    const left = right - w;
    if (cta) rounded(this.shape(this.colour('accent'), '', 0, [], alpha), left, top, w, h, 10);
    else rounded(this.shape(this.colour('ghost'), this.colour('ghost-edge'), 1, [], alpha), left, top, w, h, 7);
    this.text(b, line, left + (w - (line[0]?.width ?? 0)) / 2, top + (h - 17.4) / 2, 12, weight, this.colour(cta ? 'accent-ink' : 'ink'), alpha, 17.4);
    return left;
  }

  /**
   * The fills and borders of every box, recorded before anything inside a box: shapes of one
   * colour share one batch, so a card's fill recorded after another card's pill would cover
   * its own pill.
   */
  frames(sketch: WorldSketch) {
    for (const b of sketch.boxes) {
      if (b.kind === 'card') {
        const alpha = b.dimmed ? 0.35 : 1;
        this.frame(b, 14, b.history ? 'rgba(11, 17, 35, .85)' : 'rgba(30, 36, 56, .92)', this.colour('glass-edge'), b.history, alpha);
        // The light along the card's top edge, inside its border.
        const top = this.shape('', 'rgba(255, 255, 255, .13)', 1, [], alpha, true);
        top.moveTo(b.rect.x + 8, b.rect.y + 1.5);
        top.lineTo(b.rect.x + b.rect.w - 8, b.rect.y + 1.5);
      }
      else if (b.kind === 'lane') this.frame(b, b.rect.h / 2, this.colour('pop'), this.colour('pop-edge'), false, 1);
      else if (b.kind === 'port') this.frame({ ...b, rect: { ...b.rect, w: this.portWidth(b) } }, b.rect.h / 2, this.colour('layer'), this.colour('accent'), false, 1);
      else if (b.kind === 'project') this.frame(b, 16, 'rgba(38, 33, 92, .9)', this.colour('glass-edge'), false, 1);
      else this.frame(b, 14, 'rgba(11, 17, 35, .85)', this.colour('edge2'), true, 1);
    }
  }

  card(b: SketchBox, look: Look) {
    const { x, y, w, h } = b.rect;
    const alpha = b.dimmed ? 0.35 : 1;
    // The card's border and padding, as the card's styles have them.
    const left = x + 15;
    const inner = w - 30;
    let top = y + 13;
    // The head: the status pill and the mark after it, the agent and the menu button at the right,
    // all centred on one row as tall as its tallest part.
    const st = this.colour(STATUS_COLOUR[b.status] ?? b.status);
    const p = look.pill;
    const pillLh = p * 1.45;
    const pillH = pillLh + 4;
    const menu = !!b.menu && look.rows;
    const rowH = Math.max(pillH, menu ? MENU.h : 0, (p + 1) * 1.45);
    const label = this.wrap(`600 ${p}px ${this.family}`, b.label, inner, 1);
    const pillW = (label[0]?.width ?? 0) + 18;
    const pillY = top + (rowH - pillH) / 2;
    rounded(this.shape(st, '', 0, [], alpha * 0.14), left, pillY, pillW, pillH, pillH / 2);
    rounded(this.shape('', st, 1, [], alpha * 0.5), left + 0.5, pillY + 0.5, pillW - 1, pillH - 1, pillH / 2);
    this.text(b, label, left + 9, pillY + 2, p, 600, st, alpha, pillLh);
    if (b.mark) {
      const size = b.mark.startsWith('#') ? p - 1 : 10;
      const mark = this.wrap(`400 ${size}px ${this.mono}`, b.mark, 60, 1);
      this.text(b, mark, left + pillW + 6, top + (rowH - size * 1.45) / 2, size, 400, this.colour('accent-soft'), alpha, size * 1.45, this.mono);
    }
    let right = x + w - 15;
    if (menu) {
      const my = top + (rowH - MENU.h) / 2;
      rounded(this.shape(this.colour('ghost'), '', 0, [], alpha), right - MENU.w, my, MENU.w, MENU.h, 7);
      rounded(this.shape('', this.colour('ghost-edge'), 1, [], alpha), right - MENU.w + 0.5, my + 0.5, MENU.w - 1, MENU.h - 1, 7);
      const dots = this.wrap(`400 12px ${this.family}`, '···', MENU.w, 1);
      this.text(b, dots, right - MENU.w / 2 - (dots[0]?.width ?? 0) / 2, my + (MENU.h - 17.4) / 2, 12, 400, this.colour('ink'), alpha, 17.4);
      right -= MENU.w + 6;
    }
    const side = this.wrap(`400 ${p + 1}px ${this.family}`, b.side, inner / 2, 1);
    this.text(b, side, right - (side[0]?.width ?? 0), top + (rowH - (p + 1) * 1.45) / 2, p + 1, 400, this.colour('ink2'), alpha);
    top += rowH + 6;
    const title = this.wrap(`600 ${look.title}px ${this.family}`, b.title, inner, look.titleLines);
    const titleTop = top;
    top = this.text(b, title, left, top, look.title, 600, this.colour('ink'), alpha, look.title * 1.3);
    // A full card's title keeps room for the lines its size estimate gave it.
    if (look.rows) top = Math.max(top, titleTop + (b.titleLines ?? 0) * look.title * 1.3);
    top += 6;
    const bottom = y + h - 13;
    if (look.rows && b.tags?.length) {
      // The tags row: one line of chips.
      let at = left;
      for (const tag of b.tags) {
        const line = this.wrap(`400 11px ${this.family}`, tag, inner, 1);
        const tw = (line[0]?.width ?? 0) + 12;
        if (at + tw > left + inner) break;
        rounded(this.shape(this.colour('ghost'), '', 0, [], alpha), at, top, tw, TAG_H, 6);
        this.text(b, line, at + 6, top + 1, 11, 400, this.colour('ink2'), alpha);
        at += tw + 4;
      }
      top += TAG_H + 6;
    }
    if (b.text && top < bottom) {
      const size = look.text;
      const lh = size * 1.45;
      // The card's sentence is cut after the lines its size estimate counted.
      const most = look.well && b.lines ? b.lines : look.textLines;
      const lines = this.wrap(`400 ${size}px ${this.family}`, b.text, inner - (look.well ? 16 : 0), most);
      const tone = this.colour(b.tone === 'ask' || b.tone === 'err' ? `tone-${b.tone}` : 'ink');
      if (look.well) {
        // The summary's well: its head, then its sentence.
        const head = b.head ? this.wrap(`600 ${size}px ${this.family}`, b.head, inner - 16, 1) : [];
        const well = (head.length + (b.lines || lines.length)) * lh + 12;
        rounded(this.shape('rgba(2, 6, 23, .5)', '', 0, [], alpha), left, top, inner, well, 9);
        const below = this.text(b, head, left + 8, top + 6, size, 600, this.colour('ink2'), alpha, lh);
        this.text(b, lines, left + 8, below, size, 400, tone, alpha, lh);
        top += well + 6;
      } else {
        top = this.text(b, lines, left, top, size, 400, tone, alpha, lh) + 6;
      }
    }
    if (!look.rows) return;
    // The foot: its words, and the card's main button at the right.
    const footH = b.footH ?? (b.action ? CTA_H : 17.4);
    const foot = bottom - footH;
    for (const row of b.rows) {
      if (top + 21 > foot - 6 + 0.5) break;
      this.text(b, this.wrap(`400 12px ${this.family}`, row, inner, 1), left, top, 12, 400, this.colour('ink2'), alpha, 21);
      top += 23;
    }
    let footRight = left + inner;
    if (b.action) {
      // The filled main button fills the foot's height; a small plain one (Pause) is centred in it.
      const h = b.cta === false ? MINI_H : CTA_H;
      footRight = this.button(b, b.action, footRight, foot + (footH - h) / 2, h, b.cta === false ? 8 : 14, b.cta !== false, alpha) - 6;
    }
    if (b.foot) this.text(b, this.wrap(`400 12px ${this.family}`, b.foot, footRight - left, 1), left, foot + (footH - 17.4) / 2, 12, 400, this.colour('ink2'), alpha, 17.4);
  }

  lane(b: SketchBox) {
    const { x, y, w, h } = b.rect;
    const top = y + (h - 17.4) / 2;
    this.text(b, this.wrap(`600 12px ${this.family}`, b.label, w - 48, 1), x + 13, top, 12, 600, this.colour('ink'), 1, 17.4);
    const count = this.wrap(`600 12px ${this.mono}`, b.side, 40, 1);
    this.text(b, count, x + w - 13 - (count[0]?.width ?? 0), top, 12, 600, this.colour('ink2'), 1, 17.4, this.mono);
  }

  /** A card's New child button: its label in one line, 10 px in from its border, as its styles have it. */
  portWidth(b: SketchBox): number {
    return (this.wrap(`400 12px ${this.family}`, b.label, 400, 1)[0]?.width ?? 0) + 22;
  }

  port(b: SketchBox) {
    const { x, y, h } = b.rect;
    this.text(b, this.wrap(`400 12px ${this.family}`, b.label, 400, 1), x + 11, y + (h - 17.4) / 2, 12, 400, this.colour('accent-soft'), 1, 17.4);
  }

  /** The project card, a stack of earlier prompts, the hidden sessions. */
  panel(b: SketchBox) {
    const { x, y, w } = b.rect;
    const project = b.kind === 'project';
    if (!project) {
      // A stack or the hidden sessions: the header with its toggle, then its rows, 4 apart.
      const left = x + 11;
      const headH = b.tags?.length ? 23.4 : 17.4;
      if (b.tags?.length) this.button(b, b.tags[0], x + w - 11, y + 11, headH, 8, false, 1);
      this.text(b, this.wrap(`400 12px ${this.family}`, b.label, w - 90, 1), left, y + 11 + (headH - 17.4) / 2, 12, 400, this.colour('ink'), 1, 17.4);
      let top = y + 11 + headH + 4;
      b.rows.forEach((row, i) => {
        if (!row || top + 17.4 > y + b.rect.h - 11) return;
        top = this.text(b, this.wrap(`400 12px ${this.family}`, row, w - 22, 1), left, top, 12, 400, this.colour(i === 0 ? 'ink' : 'ink3'), 1, 17.4) + 4;
      });
      return;
    }
    let left = x + 14;
    if (b.hue) {
      rounded(this.shape(b.hue, '', 0, [], 1), left, y + 17, 10, 10, 3);
      left += 18;
    }
    const top = this.text(b, this.wrap(`700 16px ${this.family}`, b.label, w - 28, 1), left, y + 12, 16, 700, this.colour('ink'), 1, 20.8) + 6;
    if (b.text) this.text(b, this.wrap(`400 11px ${this.mono}`, b.text, w - 28, 1), x + 14, top, 11, 400, this.colour('ink2'), 1, 16, this.mono);
  }

  edges(sketch: WorldSketch) {
    for (const e of sketch.edges) {
      const stroke = e.cls === 'on' ? this.colour('running') : e.cls === 'ok' ? this.colour('done') : 'rgba(255, 255, 255, .18)';
      this.shape('', stroke, 1.5, e.cls === 'wait' ? [5, 5] : [], e.cls === 'ok' ? 0.6 : 1).addPath(new Path2D(e.d));
    }
  }

  ops(): Ops {
    return { shapes: [...this.shapes.values()], words: [...this.words.values()] };
  }
}

export class SketchPainter {
  private ctx: CanvasRenderingContext2D | null = null;
  private colours = new Map<string, string>();
  private family = 'sans-serif';
  private mono = 'monospace';
  /** The batches of the sketch last drawn, for each look. */
  private recorded: { sketch: WorldSketch; full: Ops | null; reduced: Ops | null } | null = null;
  /** One row of the dot grid, copied down the sketch. */
  private dotRow: HTMLCanvasElement | null = null;
  /** Wrapped lines by font, width and text, kept across sketches: measuring is the costly part. */
  private lines = new Map<string, Line[]>();
  /** Cancels the pending warm-up. */
  private warming: (() => void) | null = null;
  /** Whether the canvas has been shown once, so its memory is ready for the first move. */
  private primed = false;
  shown = false;

  constructor(private readonly canvas: HTMLCanvasElement, private readonly sketch: () => WorldSketch) {}

  private colour = (name: string): string => {
    let c = this.colours.get(name);
    if (c === undefined) {
      c = getComputedStyle(this.canvas).getPropertyValue(`--${name}`).trim() || '#94a3b8';
      this.colours.set(name, c);
    }
    return c;
  };

  private prepare(): CanvasRenderingContext2D | null {
    const el = this.canvas;
    const dpr = window.devicePixelRatio || 1;
    const w = Math.round(el.clientWidth * dpr);
    const h = Math.round(el.clientHeight * dpr);
    if (el.width !== w || el.height !== h) {
      el.width = w;
      el.height = h;
    }
    if (!this.ctx) {
      this.ctx = el.getContext('2d');
      this.family = getComputedStyle(el).fontFamily || 'sans-serif';
      this.mono = getComputedStyle(el).getPropertyValue('--mono').trim() || 'monospace';
    }
    return this.ctx;
  }

  private ops(ctx: CanvasRenderingContext2D, reduced: boolean): Ops {
    const sketch = this.sketch();
    if (this.recorded?.sketch !== sketch) this.recorded = { sketch, full: null, reduced: null };
    const known = reduced ? this.recorded.reduced : this.recorded.full;
    if (known) return known;
    if (this.lines.size > MAX_LINES) this.lines.clear();
    const rec = new Recorder(ctx, this.colour, this.family, this.mono, this.lines);
    rec.edges(sketch);
    rec.frames(sketch);
    const look = reduced ? REDUCED : FULL;
    for (const b of sketch.boxes) {
      if (b.kind === 'card') rec.card(b, look);
      else if (b.kind === 'lane') rec.lane(b);
      else if (b.kind === 'port') rec.port(b);
      else rec.panel(b);
    }
    const ops = rec.ops();
    if (reduced) this.recorded.reduced = ops;
    else this.recorded.full = ops;
    return ops;
  }

  /**
   * Records the current sketch in both looks when the page is idle, so that the first frame of
   * a zoom only draws.
   */
  warm() {
    if (this.warming) return;
    const run = () => {
      this.warming = null;
      const ctx = this.prepare();
      if (!ctx) return;
      this.ops(ctx, true);
      this.ops(ctx, false);
      // The canvas's own memory is made ready too: shown blank for one frame.
      if (this.primed || this.shown) return;
      this.primed = true;
      this.canvas.style.visibility = 'visible';
      requestAnimationFrame(() => requestAnimationFrame(() => {
        if (!this.shown) this.canvas.style.visibility = '';
      }));
    };
    // WebKit has no idle callbacks; a short wait stands in for them there.
    if (typeof requestIdleCallback === 'function') {
      const id = requestIdleCallback(run, { timeout: 3000 });
      this.warming = () => cancelIdleCallback(id);
    } else {
      const id = setTimeout(run, 300);
      this.warming = () => clearTimeout(id);
    }
  }

  dispose() {
    this.warming?.();
    this.warming = null;
  }

  /** Draws the world at the camera's place and shows the canvas; answers whether it could. */
  draw(v: Viewport, reduced: boolean): boolean {
    const ctx = this.prepare();
    if (!ctx) return false;
    const dpr = window.devicePixelRatio || 1;
    const w = this.canvas.width / dpr;
    const h = this.canvas.height / dpr;
    const ops = this.ops(ctx, reduced);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, w, h);
    this.grid(ctx, v, w, h, dpr);
    ctx.setTransform(dpr * v.z, 0, 0, dpr * v.z, dpr * v.x, dpr * v.y);
    // A border never gets thinner than a device pixel, as the browser draws the cards' borders;
    // dashed borders and the light inside a card's top edge thin out with the zoom, as the
    // browser's do.
    const hairline = 1 / (dpr * v.z);
    for (const s of ops.shapes) {
      ctx.globalAlpha = s.alpha;
      if (s.fill) {
        ctx.fillStyle = s.fill;
        ctx.fill(s.path);
      } else {
        ctx.strokeStyle = s.stroke;
        ctx.lineWidth = s.thins ? s.width : Math.max(s.width, hairline);
        ctx.setLineDash(s.dash);
        ctx.stroke(s.path);
      }
    }
    ctx.setLineDash([]);
    // The world's part that is on screen, in world units.
    const left = -v.x / v.z;
    const top = -v.y / v.z;
    const right = left + w / v.z;
    const bottom = top + h / v.z;
    const px = dpr * v.z;
    for (const words of ops.words) {
      ctx.globalAlpha = words.alpha;
      ctx.fillStyle = words.colour;
      if (words.size * px < LEGIBLE_PX) {
        ctx.globalAlpha = words.alpha * 0.45;
        ctx.fill(words.bars);
        continue;
      }
      ctx.font = words.font;
      for (const r of words.runs) {
        const b = r.box;
        if (b.x > right || b.y > bottom || b.x + b.w < left || b.y + b.h < top) continue;
        ctx.fillText(r.text, r.x, r.y, r.room);
      }
    }
    ctx.globalAlpha = 1;
    if (!this.shown) this.canvas.style.visibility = 'visible';
    this.shown = true;
    this.primed = true;
    return true;
  }

  /**
   * The dot grid, where the grid layer puts its dots: at the middle of every cell, here on
   * whole pixels. One row of dots is drawn on its own small canvas and copied down the sketch:
   * a few copies cost far less than filling the whole sketch with a pattern.
   */
  private grid(ctx: CanvasRenderingContext2D, v: Viewport, w: number, h: number, dpr: number) {
    const cell = gridCell(v.z);
    // The first dot at or left of (above) the sketch's edge.
    const first = (shift: number) => {
      const at = shift - GRID_MARGIN + cell / 2;
      return at - Math.ceil(at / cell) * cell;
    };
    const dot = Math.max(1, Math.round(2 * dpr));
    const row = (this.dotRow ??= document.createElement('canvas'));
    const width = Math.ceil(w * dpr) + dot;
    if (row.width !== width || row.height !== dot) {
      row.width = width;
      row.height = dot;
    }
    const r = row.getContext('2d');
    if (!r) return;
    r.clearRect(0, 0, row.width, dot);
    r.fillStyle = 'rgba(255, 255, 255, .13)';
    for (let x = first(gridShift(v.x, cell)); x < w + cell; x += cell) r.fillRect(Math.round(x * dpr - dot / 2), 0, dot, dot);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    for (let y = first(gridShift(v.y, cell)); y < h + cell; y += cell) ctx.drawImage(row, 0, Math.round(y * dpr - dot / 2));
  }

  hide() {
    if (!this.shown) return;
    this.shown = false;
    this.canvas.style.visibility = '';
  }
}
