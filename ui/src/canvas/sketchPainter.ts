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
    private readonly known: Map<string, Line[]>,
  ) {}

  shape(fill: string, stroke: string, width: number, dash: number[], alpha: number): Path2D {
    const key = `${fill}|${stroke}|${width}|${dash.join()}|${alpha}`;
    let s = this.shapes.get(key);
    if (!s) this.shapes.set(key, (s = { path: new Path2D(), fill, stroke, width, dash, alpha }));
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

  /** Lines of text from (x, y), their first line's top; answers the y below them. */
  text(b: SketchBox, lines: Line[], x: number, y: number, size: number, weight: number, colour: string, alpha: number): number {
    const font = `${weight} ${size}px ${this.family}`;
    const key = `${font}|${colour}|${alpha}`;
    let w = this.words.get(key);
    if (!w) this.words.set(key, (w = { font, size, colour, alpha, runs: [], bars: new Path2D() }));
    const step = Math.round(size * 1.3);
    for (const line of lines) {
      w.runs.push({ text: line.text, x, y: y + size, room: line.room, box: b.rect });
      w.bars.rect(x, y + size * 0.3, line.width, size * 0.6);
      y += step;
    }
    return y;
  }

  /** The outline and fill of a box; a selected one is ringed in the accent colour. */
  frame(b: SketchBox, radius: number, fill: string, edge: string, dashed: boolean, alpha: number) {
    const { x, y, w, h } = b.rect;
    rounded(this.shape(fill, '', 0, [], alpha), x, y, w, h, radius);
    const stroke = b.selected ? this.colour('accent') : edge;
    rounded(this.shape('', stroke, b.selected ? 2 : 1, dashed ? [4, 3] : [], alpha), x, y, w, h, radius);
  }

  card(b: SketchBox, look: Look) {
    const { x, y, w, h } = b.rect;
    const alpha = b.dimmed ? 0.35 : 1;
    this.frame(b, 14, b.history ? 'rgba(11, 17, 35, .85)' : 'rgba(30, 36, 56, .92)', 'rgba(255, 255, 255, .11)', b.history, alpha);
    const inner = w - 28;
    let top = y + 12;
    // The head: the status pill, the agent at the right.
    const st = this.colour(STATUS_COLOUR[b.status] ?? b.status);
    const pillFont = `600 ${look.pill}px ${this.family}`;
    const label = this.wrap(pillFont, b.label, inner, 1);
    const pillH = Math.round(look.pill * 1.5);
    const pillW = (label[0]?.width ?? 0) + look.pill * 1.4;
    rounded(this.shape(st, '', 0, [], alpha * 0.16), x + 14, top, pillW, pillH, pillH / 2);
    // The pill's outline and the card's menu button are drawn too, so they do not blink out
    // and back when the cards return.
    rounded(this.shape('', st, 1, [], alpha * 0.5), x + 14, top, pillW, pillH, pillH / 2);
    let right = x + w - 14;
    if (b.menu && look.rows) {
      const mw = 34;
      const mh = 27;
      const my = top + pillH / 2 - mh / 2;
      rounded(this.shape('rgba(255, 255, 255, .07)', 'rgba(255, 255, 255, .12)', 1, [], alpha), right - mw, my, mw, mh, 9);
      const dots = this.wrap(`700 ${look.pill + 1}px ${this.family}`, '···', mw, 1);
      this.text(b, dots, right - mw / 2 - (dots[0]?.width ?? 0) / 2, my + (mh - (look.pill + 1)) / 2 - 1, look.pill + 1, 700, this.colour('ink'), alpha);
      right -= mw + 6;
    }
    const side = this.wrap(`400 ${look.pill + 1}px ${this.family}`, b.side, inner / 2, 1);
    this.text(b, side, right - (side[0]?.width ?? 0), top + look.pill * 0.1, look.pill + 1, 400, this.colour('ink2'), alpha);
    top += pillH + 6;
    const title = this.wrap(`600 ${look.title}px ${this.family}`, b.title, inner, look.titleLines);
    top = this.text(b, title, x + 14, top, look.title, 600, this.colour('ink'), alpha) + 6;
    const bottom = y + h - 12;
    if (b.text && top < bottom) {
      const size = look.text;
      const lines = this.wrap(`400 ${size}px ${this.family}`, b.text, inner - (look.well ? 16 : 0), look.textLines);
      const tone = this.colour(b.tone === 'ask' || b.tone === 'err' ? `tone-${b.tone}` : 'ink');
      if (look.well) {
        // The summary's well: its head, then its sentence.
        const head = b.head ? this.wrap(`600 ${size}px ${this.family}`, b.head, inner - 16, 1) : [];
        const well = (head.length + lines.length) * Math.round(size * 1.3) + 12;
        rounded(this.shape('rgba(2, 6, 23, .5)', '', 0, [], alpha), x + 14, top, inner, well, 9);
        const below = this.text(b, head, x + 22, top + 6, size, 600, this.colour('ink2'), alpha);
        this.text(b, lines, x + 22, below, size, 400, tone, alpha);
        top += well + 6;
      } else {
        top = this.text(b, lines, x + 14, top, size, 400, tone, alpha) + 6;
      }
    }
    if (!look.rows) return;
    const foot = bottom - 16;
    for (const row of b.rows) {
      if (top + 21 > foot) break;
      this.text(b, this.wrap(`400 12px ${this.family}`, row, inner, 1), x + 14, top + 3, 12, 400, this.colour('ink2'), alpha);
      top += 23;
    }
    if (b.foot) this.text(b, this.wrap(`400 12px ${this.family}`, b.foot, inner, 1), x + 14, foot, 12, 400, this.colour('ink2'), alpha);
  }

  lane(b: SketchBox) {
    const { x, y, w, h } = b.rect;
    this.frame(b, h / 2, this.colour('pop'), this.colour('pop-edge'), false, 1);
    const top = y + h / 2 - 8;
    this.text(b, this.wrap(`600 12px ${this.family}`, b.label, w - 48, 1), x + 12, top, 12, 600, this.colour('ink'), 1);
    const count = this.wrap(`600 12px ${this.family}`, b.side, 40, 1);
    this.text(b, count, x + w - 12 - (count[0]?.width ?? 0), top, 12, 600, this.colour('ink2'), 1);
  }

  /** The project card, a stack of earlier prompts, the hidden sessions. */
  panel(b: SketchBox) {
    const { x, y, w } = b.rect;
    const project = b.kind === 'project';
    this.frame(b, project ? 16 : 14, project ? 'rgba(38, 33, 92, .9)' : 'rgba(11, 17, 35, .85)', project ? 'rgba(255, 255, 255, .11)' : this.colour('edge2'), !project, 1);
    let left = x + 14;
    if (b.hue) {
      rounded(this.shape(b.hue, '', 0, [], 1), left, y + 17, 10, 10, 3);
      left += 18;
    }
    const size = project ? 16 : 12;
    const weight = project ? 700 : 400;
    const top = this.text(b, this.wrap(`${weight} ${size}px ${this.family}`, b.label, w - 28, 1), left, y + 14, size, weight, this.colour('ink'), 1) + 6;
    const more = b.text || b.title;
    if (more) this.text(b, this.wrap(`400 11px ${this.family}`, more, w - 28, 2), x + 14, top, 11, 400, this.colour('ink2'), 1);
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
    }
    return this.ctx;
  }

  private ops(ctx: CanvasRenderingContext2D, reduced: boolean): Ops {
    const sketch = this.sketch();
    if (this.recorded?.sketch !== sketch) this.recorded = { sketch, full: null, reduced: null };
    const known = reduced ? this.recorded.reduced : this.recorded.full;
    if (known) return known;
    if (this.lines.size > MAX_LINES) this.lines.clear();
    const rec = new Recorder(ctx, this.colour, this.family, this.lines);
    rec.edges(sketch);
    const look = reduced ? REDUCED : FULL;
    for (const b of sketch.boxes) {
      if (b.kind === 'card') rec.card(b, look);
      else if (b.kind === 'lane') rec.lane(b);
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
    for (const s of ops.shapes) {
      ctx.globalAlpha = s.alpha;
      if (s.fill) {
        ctx.fillStyle = s.fill;
        ctx.fill(s.path);
      } else {
        ctx.strokeStyle = s.stroke;
        ctx.lineWidth = s.width;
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
