// SaveErrorNotice: says that the tasks and notes could not be written to disk, and why. It
// stays in every window that shows tasks until a save works again, so a change that lives
// only in the app is never mistaken for a saved one.
export function SaveErrorNotice({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <div className="callout bad save-error" role="alert" data-testid="save-error">
      <span>{text}</span>
    </div>
  );
}
