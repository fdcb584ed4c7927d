// FileViewer: a picture viewer over a card's files and images, with previews for other files,
// and buttons to open the file or show it in the file manager.
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import { baseName, parentFolder, relativePath, revealLabel } from '../../rules/display';
import { isPicture, kindLabel, openLabel } from '../../rules/files';
import { openFile, pictureUrl, revealFile } from '../../store/pageStore';
import { previewsStore } from '../../store/previews';
import { useStore } from '../../store/useStore';
import { currentEditorIn, pageOs } from '../cardMenuDeeds';

export interface FileViewerProps {
  items: readonly string[];
  folder: string;
  version: number;
  index: number;
  onClose: () => void;
}

export function itemName(item: string, i: number): string {
  if (item.startsWith('data:')) {
    const hash = item.indexOf('#');
    return hash >= 0 ? item.slice(hash + 1) : `Image ${i + 1}`;
  }
  return baseName(item);
}

export function FileViewer({ items, folder, version, index, onClose }: FileViewerProps) {
  const n = items.length;
  const [at, setAt] = useState(index);
  const [error, setError] = useState<string | null>(null);
  const previews = previewsStore();
  useStore(previews);
  const i = ((at % n) + n) % n;
  const item = items[i];
  const picture = isPicture(item);
  useEffect(() => {
    setError(null);
    if (!picture) previews.of(folder, item, version, true);
  }, [item]);
  const preview = picture ? undefined : previews.of(folder, item, version);
  const os = pageOs();
  const isData = item.startsWith('data:');
  const open = !isData && folder ? openLabel(item, currentEditorIn()) : null;
  const doOpen = () => open && void openFile(folder, item, setError);
  const move = (d: number) => setAt((a) => a + d);
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
      else if (e.key === 'ArrowRight') move(1);
      else if (e.key === 'ArrowLeft') move(-1);
      else if (e.key === 'Enter' && open) doOpen();
      else return;
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    window.addEventListener('keydown', key, true);
    return () => window.removeEventListener('keydown', key, true);
  });
  const src = picture ? pictureUrl(item.startsWith('/') || isData ? item : `${folder}/${item}`) : typeof preview === 'string' ? preview : null;
  const where = isData ? '' : relativePath(parentFolder(item.startsWith('/') ? item : `${folder}/${item}`), folder);
  return createPortal(
    <div className="viewer-back" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div className="viewer" role="dialog" aria-label="Files and images">
        <div className="viewer-stage">
          {src ? <img src={src} alt={itemName(item, i)} /> : (
            <div className="kind-box"><strong>{kindLabel(item)}</strong>
              <span className="quiet">{preview === false ? 'This file is no longer there' : preview === null ? 'No preview for this kind of file' : 'Making a preview…'}</span>
            </div>
          )}
        </div>
        <div className="row viewer-bar">
          <button type="button" className="mini" aria-label="Previous" disabled={n < 2} onClick={() => move(-1)}>‹</button>
          <span>{itemName(item, i)}</span>{where && <span className="quiet mono">{where}</span>}<span className="quiet">{i + 1} of {n}</span>
          <button type="button" className="mini" aria-label="Next" disabled={n < 2} onClick={() => move(1)}>›</button>
          <span className="grow" />
          {open && <button type="button" className="mini" onClick={doOpen}>{open}</button>}
          {!isData && folder && <button type="button" className="mini" onClick={() => void revealFile(folder, item, setError)}>{revealLabel(os)}</button>}
          <button type="button" className="mini" onClick={onClose}>Close</button>
        </div>
        {error && <p className="err-line" role="alert">{error}</p>}
      </div>
    </div>,
    document.body,
  );
}
