// SaveErrorNotice: says which changes could not be written to disk, and why (tasks, settings,
// trackers, overviews alike). It stays in every window until a save works again, so a change
// that lives only in the app is never mistaken for a saved one.
import { saveErrorsStore } from '../store/pageStore';
import { useStore } from '../store/useStore';

export function SaveErrorNotice() {
  const failures = useStore(saveErrorsStore());
  if (failures.length === 0) return null;
  return (
    <div className="callout bad save-error" role="alert" data-testid="save-error">
      <span>{failures.map((f) => f.text).join(' ')}</span>
    </div>
  );
}
