// SearchBar: the launcher's field, with the completion drawn after the typed text and, on
// the right, the alias it completes to or the key that clears.
import type { RefObject } from 'react';
import type { LauncherModel } from '../../rules/launcher';
import { Icon } from '../Icon';
import { Kbd } from '../Keys';

interface Props {
  field: RefObject<HTMLInputElement | null>;
  query: string;
  model: LauncherModel;
  pasteMode: boolean;
  preview: boolean;
  onChange: (text: string) => void;
  onPaste: () => void;
}

export function SearchBar({ field, query, model, pasteMode, preview, onChange, onPaste }: Props) {
  const first = model.results[0];
  // The whole bar is the field: a press on its padding or marks keeps the typing in the input
  // instead of taking the focus away.
  const keepFocus = (e: React.MouseEvent) => {
    if (e.target === field.current) return;
    e.preventDefault();
    field.current?.focus();
  };
  return (
    <div className={`ln-search${pasteMode ? ' pasted' : ''}`} onMouseDown={keepFocus}>
      <span className="ln-mark" aria-hidden="true"><Icon name="bolt" size={18} /></span>
      <div className="ln-input">
        {model.completion && (
          <span className="ln-ghost" aria-hidden="true"><span className="typed">{query}</span>{model.completion}</span>
        )}
        <input ref={field} data-search="" value={query} placeholder="Run anything by name or alias…"
          aria-label="Search items by name or alias, or paste a link or command" spellCheck={false} autoComplete="off" autoCorrect="off"
          autoCapitalize="off" onChange={(e) => onChange(e.target.value)} onPaste={onPaste} />
      </div>
      {model.completion && first ? (
        <span className="ln-complete"><code>{first.item.alias?.trim()}</code> {first.item.title?.trim()} <Kbd>tab</Kbd></span>
      ) : (
        <Kbd>esc</Kbd>
      )}
      {preview && <span className="badge">Sample</span>}
    </div>
  );
}
