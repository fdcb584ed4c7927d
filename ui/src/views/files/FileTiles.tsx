// FileTiles: thumbnails of what an agent changed or produced: output files with their
// previews, session pictures, and the short strip a card shows; each opens the viewer.
import { useState } from 'react';
import { baseName, parentFolder, relativePath } from '../../rules/display';
import { fileExt, isPicture, kindLabel } from '../../rules/files';
import { previewsStore } from '../../store/previews';
import { useStore } from '../../store/useStore';
import { pictureUrl } from '../../store/pageStore';
import { FileViewer, itemName } from './FileViewer';

function useViewer(items: readonly string[], folder: string, version: number) {
  const [at, setAt] = useState<number | null>(null);
  const viewer = at === null ? null : <FileViewer items={items} folder={folder} version={version} index={at} onClose={() => setAt(null)} />;
  return { open: setAt, viewer };
}

function Thumb({ path, folder, version }: { path: string; folder: string; version: number }) {
  const previews = previewsStore();
  useStore(previews);
  if (isPicture(path)) {
    const src = pictureUrl(path.startsWith('/') || path.startsWith('data:') ? path : `${folder}/${path}`);
    return src ? <img src={src} alt="" loading="lazy" onError={(e) => (e.currentTarget.hidden = true)} /> : <span className="kind">{kindLabel(path)}</span>;
  }
  const preview = previews.of(folder, path, version);
  if (typeof preview === 'string') return <><img src={preview} alt="" loading="lazy" /><span className="ext">{fileExt(path)}</span></>;
  return <span className="kind">{kindLabel(path)}</span>;
}

export function OutputFiles({ files, folder, version }: { files: readonly string[]; folder: string; version: number }) {
  const { open, viewer } = useViewer(files, folder, version);
  return (
    <div className="tiles">
      {files.map((f, i) => (
        <button key={f} type="button" className="tile" onClick={() => open(i)}>
          <span className="thumb"><Thumb path={f} folder={folder} version={version} /></span>
          <span className="name">{baseName(f)}</span>
          <span className="quiet mono">{relativePath(parentFolder(f.startsWith('/') ? f : `${folder}/${f}`), folder)}</span>
        </button>
      ))}
      {viewer}
    </div>
  );
}

export function ShotTiles({ shots, folder, version }: { shots: readonly string[]; folder: string; version: number }) {
  const { open, viewer } = useViewer(shots, folder, version);
  return (
    <div className="tiles">
      {shots.map((s, i) => (
        <button key={`${i}:${s.slice(0, 40)}`} type="button" className="tile" onClick={() => open(i)}>
          <span className="thumb"><Thumb path={s} folder={folder} version={version} /></span>
          <span className="name">{itemName(s, i)}</span>
        </button>
      ))}
      {viewer}
    </div>
  );
}

/** Files first, then pictures; past `max` the last button opens the viewer at the first hidden one. */
export function FileThumbs({ files, pictures, folder, version, max = 5 }: { files: readonly string[]; pictures: readonly string[]; folder: string; version: number; max?: number }) {
  const previews = previewsStore();
  useStore(previews);
  const items = [...files.filter((f) => previews.of(folder, f, version) !== false), ...pictures];
  const { open, viewer } = useViewer(items, folder, version);
  if (!items.length) return null;
  const shown = items.length > max ? items.slice(0, max - 1) : items;
  const rest = items.length - shown.length;
  const what = files.length && pictures.length ? 'files and images' : files.length ? 'files' : 'images';
  return (
    <div className="thumbs">
      {shown.map((p, i) => <button key={p.slice(0, 80) + i} type="button" className="thumb" aria-label={itemName(p, i)} onClick={() => open(i)}><Thumb path={p} folder={folder} version={version} /></button>)}
      {rest > 0 && <button type="button" className="thumb more" aria-label={`Open all ${items.length} ${what}`} onClick={() => open(shown.length)}>+{rest}</button>}
      {viewer}
    </div>
  );
}
