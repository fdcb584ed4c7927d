// SlidePictures: the welcome slides' pictures, drawn here as small schematic scenes of the
// window's parts in the interface's own colours, so nothing is fetched from elsewhere.
import type { ReactNode } from 'react';
import type { Os } from '../../rules/display';

const card = (x: number, y: number, w: number, h: number, tone: string, key?: string | number) => (
  <g key={key ?? `${x}-${y}`}>
    <rect x={x} y={y} width={w} height={h} rx="6" fill="rgba(255,255,255,.08)" stroke="rgba(255,255,255,.16)" />
    <rect x={x + 8} y={y + 9} width={w * 0.55} height="5" rx="2.5" fill="rgba(248,250,252,.7)" />
    <rect x={x + 8} y={y + 20} width={w * 0.75} height="4" rx="2" fill="rgba(248,250,252,.3)" />
    <circle cx={x + w - 10} cy={y + 11} r="3.5" fill={tone} />
  </g>
);

function Frame({ children, label }: { children: ReactNode; label: string }) {
  return (
    <svg viewBox="0 0 320 200" role="img" aria-label={label} className="slide-picture">
      <defs>
        <linearGradient id="slide-bg" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stopColor="#1e3a8a" /><stop offset="1" stopColor="#581c87" /></linearGradient>
      </defs>
      <rect width="320" height="200" rx="14" fill="url(#slide-bg)" />
      <rect x="0" y="0" width="320" height="22" rx="14" fill="rgba(2,6,23,.45)" />
      <circle cx="14" cy="11" r="3" fill="#fb7185" /><circle cx="24" cy="11" r="3" fill="#fbbf24" /><circle cx="34" cy="11" r="3" fill="#34d399" />
      {children}
    </svg>
  );
}

const LANES = ['#fbbf24', '#38bdf8', '#34d399', '#94a3b8'];

const SCENES: Record<string, () => ReactNode> = {
  canvas: () => (
    <>
      {card(14, 34, 70, 40, '#f78622')}
      {LANES.map((tone, i) => [0, 1].map((j) => card(100 + i * 52, 34 + j * 48, 46, 40, tone, `${i}-${j}`)))}
      <rect x="100" y="140" width="200" height="46" rx="8" fill="rgba(2,6,23,.45)" stroke="rgba(255,255,255,.12)" />
    </>
  ),
  composer: () => (
    <>
      {card(30, 40, 120, 40, '#38bdf8')}
      <rect x="20" y="120" width="280" height="60" rx="10" fill="rgba(2,6,23,.6)" stroke="#f78622" />
      <rect x="34" y="134" width="170" height="6" rx="3" fill="rgba(248,250,252,.75)" />
      <rect x="34" y="158" width="12" height="12" rx="3" fill="#f78622" />
      <rect x="52" y="161" width="50" height="6" rx="3" fill="rgba(248,250,252,.5)" />
      <rect x="250" y="152" width="38" height="20" rx="8" fill="#f78622" />
    </>
  ),
  task: () => (
    <>
      {card(16, 40, 120, 60, '#38bdf8')}
      <rect x="150" y="30" width="156" height="160" rx="10" fill="rgba(2,6,23,.55)" stroke="rgba(255,255,255,.14)" />
      {['Plan', 'Chat', 'Changes'].map((t, i) => <text key={t} x={162 + i * 46} y="48" fontSize="9" fill={i === 0 ? '#ffb163' : 'rgba(248,250,252,.7)'}>{t}</text>)}
      {[0, 1, 2, 3].map((i) => <rect key={i} x="162" y={62 + i * 18} width={110 - i * 12} height="6" rx="3" fill="rgba(248,250,252,.4)" />)}
    </>
  ),
  git: () => (
    <>
      <path d="M60 40 V180 M60 90 C60 110 120 110 120 130 V180" stroke="#38bdf8" strokeWidth="3" fill="none" />
      {[40, 70, 90, 150, 180].map((y) => <circle key={y} cx="60" cy={y} r="5" fill="#38bdf8" />)}
      {[130, 160].map((y) => <circle key={y} cx="120" cy={y} r="5" fill="#a78bfa" />)}
      {[0, 1, 2, 3, 4].map((i) => <rect key={i} x="150" y={38 + i * 30} width={140 - i * 8} height="6" rx="3" fill="rgba(248,250,252,.45)" />)}
    </>
  ),
  project: () => (
    <>
      <rect x="14" y="32" width="130" height="156" rx="10" fill="rgba(2,6,23,.55)" stroke="rgba(255,255,255,.14)" />
      <text x="26" y="52" fontSize="10" fill="#ffb163">Overview</text>
      {[0, 1, 2, 3, 4].map((i) => <rect key={i} x="26" y={62 + i * 16} width={100 - (i % 2) * 24} height="5" rx="2.5" fill="rgba(248,250,252,.4)" />)}
      {card(170, 60, 120, 50, '#f78622')}
    </>
  ),
  launcher: () => (
    <>
      <rect x="50" y="40" width="220" height="120" rx="12" fill="rgba(2,6,23,.7)" stroke="rgba(255,255,255,.16)" />
      <rect x="64" y="54" width="192" height="20" rx="6" fill="rgba(255,255,255,.08)" />
      {[0, 1, 2].map((i) => <rect key={i} x="64" y={86 + i * 22} width={150 - i * 20} height="7" rx="3.5" fill={i === 0 ? '#ffb163' : 'rgba(248,250,252,.45)'} />)}
    </>
  ),
  popover: () => (
    <>
      <rect x="90" y="30" width="140" height="160" rx="12" fill="rgba(2,6,23,.7)" stroke="rgba(255,255,255,.16)" />
      {[0, 1, 2, 3].map((i) => card(100, 40 + i * 36, 120, 30, LANES[i], i))}
    </>
  ),
};

export function SlideShot({ shot, alt }: { shot: string; alt: string }) {
  return <Frame label={alt}>{SCENES[shot]?.()}</Frame>;
}

/** The tray slide: a strip like the top of the screen (macOS) or a task bar, and two small windows. */
export function TrayPicture({ os, bar }: { os: Os; bar: string }) {
  const mac = os === 'mac';
  return (
    <div className={`tray-picture${mac ? ' mac' : ''}`}>
      <div className="tray-strip" aria-hidden="true">
        <span className="grow" />
        {mac && <span className="tray-chip">38 ms</span>}
        {mac && <span className="tray-chip">42% | 2h 10m</span>}
        <span className="tray-mark" />
        <span className="mono">{mac ? 'Mon 9:41' : '9:41'}</span>
      </div>
      <div className="tray-windows">
        <SlideShot shot="launcher" alt="The launcher, with links and commands that match what you type" />
        <SlideShot shot="popover" alt={`The ${bar} popover, with what needs you, what is running and a quick task field`} />
      </div>
    </div>
  );
}
