// Icon: the interface's named icons, stroked paths on a 24-unit square in the current colour.
import type { TrayItemType } from '../client/types';

const PATHS = {
  globe: 'M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M3 12h18M12 3c2.5 2.5 3.5 5.5 3.5 9s-1 6.5-3.5 9M12 3c-2.5 2.5-3.5 5.5-3.5 9s1 6.5 3.5 9',
  term: 'M4 5h16v14H4zM7 10l3 2-3 2M12 15h5',
  bolt: 'M13 3L5 14h6l-1 7 8-11h-6z',
  folder: 'M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z',
  chev: 'M9 6l6 6-6 6',
  back: 'M15 6l-6 6 6 6',
  edit: 'M4 20h4L19 9l-4-4L4 16zM13 7l4 4',
  reload: 'M20 11a8 8 0 1 0-2.3 5.7M20 4v7h-7',
  import: 'M12 3v12M7 10l5 5 5-5M4 21h16',
  alert: 'M12 3l10 18H2zM12 10v5M12 18v.01',
  check: 'M5 12l5 5L20 7',
  play: 'M7 4l13 8-13 8z',
  search: 'M11 4a7 7 0 1 0 0 14a7 7 0 1 0 0-14M16 16l5 5',
  gear: 'M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6M12 2v3M12 19v3M2 12h3M19 12h3M5 5l2 2M17 17l2 2M5 19l2-2M17 7l2-2',
  canvas: 'M3 4h18v16H3zM3 9h18M9 9v11',
  power: 'M12 3v8M6.3 6.3a8 8 0 1 0 11.4 0',
  close: 'M6 6l12 12M18 6L6 18',
  sidebar: 'M3 4h18v16H3zM9 4v16',
  clock: 'M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M12 7v5l3 2',
  at: 'M16 12a4 4 0 1 1-8 0a4 4 0 1 1 8 0v1.5a2.5 2.5 0 0 0 5 0V12a9 9 0 1 0-4 7.5',
  list: 'M8 6h13M8 12h13M8 18h13M3 6h.01M3 12h.01M3 18h.01',
  plus: 'M12 5v14M5 12h14',
  home: 'M3 11l9-8 9 8M5 10v10h14V10',
  down: 'M6 9l6 6 6-6',
  open: 'M14 4h6v6M20 4l-9 9M18 14v6H4V6h6',
  pause: 'M8 5v14M16 5v14',
  stop: 'M6 6h12v12H6z',
  link: 'M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1',
  branch: 'M6 3v12M6 15a3 3 0 1 0 0 6a3 3 0 1 0 0-6M18 9a3 3 0 1 0 0-6a3 3 0 1 0 0 6M18 9c0 4-6 4-12 6',
  spark: 'M12 3v4M12 17v4M3 12h4M17 12h4M6 6l2.5 2.5M15.5 15.5L18 18M6 18l2.5-2.5M15.5 8.5L18 6',
  pr: 'M6 3v18M6 3a2 2 0 1 0 0 4M18 21a2 2 0 1 0 0-4a2 2 0 1 0 0 4M18 17V9a3 3 0 0 0-3-3h-4M13 3l-2 3 2 3',
  file: 'M6 3h8l4 4v14H6zM14 3v4h4',
  fit: 'M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5',
  code: 'M8 7l-5 5 5 5M16 7l5 5-5 5',
  up: 'M6 15l6-6 6 6',
  trash: 'M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13',
  more: 'M5 12h.01M12 12h.01M19 12h.01',
  grip: 'M9 6h.01M15 6h.01M9 12h.01M15 12h.01M9 18h.01M15 18h.01',
  image: 'M4 5h16v14H4zM8 10a1.5 1.5 0 1 0 0-.01M4 17l5-5 4 4 3-3 4 4',
  notes: 'M5 4h14v16H5zM9 9h6M9 13h6M9 17h3',
  bullets: 'M9 7h11M9 12h11M9 17h11M4 7h.01M4 12h.01M4 17h.01',
  todo: 'M4 5h5v5H4zM5 7.5l1.5 1.5L9 6M12 7h8M4 14h5v5H4zM12 16h8',
  child: 'M6 4v9a3 3 0 0 0 3 3h9M15 13l3 3-3 3',
  ticket: 'M4 7a2 2 0 0 0 2-2h12a2 2 0 0 0 2 2v2a3 3 0 0 0 0 6v2a2 2 0 0 0-2 2H6a2 2 0 0 0-2-2v-2a3 3 0 0 0 0-6zM10 8v8',
  hide: 'M3 3l18 18M10.6 6.1A9 9 0 0 1 12 6c5 0 9 6 9 6a17 17 0 0 1-3.2 3.8M6.3 7.6C4.1 9.2 3 12 3 12s4 6 9 6c1.4 0 2.7-.4 3.8-1',
} as const;

export type IconName = keyof typeof PATHS;
export const ICON_NAMES = Object.keys(PATHS) as IconName[];

/** The icon of a menu item by its type. */
export function itemIcon(type: TrayItemType): IconName {
  return type === 'url' ? 'globe' : type === 'script' ? 'bolt' : type === 'command' ? 'term' : 'folder';
}

export function Icon({ name, size = 16, title }: { name: IconName; size?: number; title?: string }) {
  return (
    <svg className={`icon icon-${name}`} width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8}
      strokeLinecap="round" strokeLinejoin="round" role={title ? 'img' : undefined} aria-hidden={title ? undefined : true} aria-label={title}>
      <path d={PATHS[name]} />
    </svg>
  );
}
