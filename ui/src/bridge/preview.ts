// preview.ts: the transport of a page opened without the application (the development
// server, or any page with ?preview in its address). Commands are answered from small sample
// stores after a short delay, tracker commands after 120 ms, so views can be worked on with
// realistic timing; a thrown error becomes the rejection's text. Events come only from these
// stores and from emitTo within the same page.
import { type Bridge, type Unlisten, type WindowLabel, callError, errorText } from './bridge';
import { sampleAnswers } from './previewSamples';
import { listenerRegistry } from './listeners';

export interface PreviewOptions {
  /** Delay of ordinary commands in milliseconds. */
  delay?: number;
  /** Delay of tracker commands in milliseconds. */
  trackerDelay?: number;
}

export function previewBridge(label: WindowLabel, options: PreviewOptions = {}): Bridge {
  const listeners = listenerRegistry();
  const emit = (event: string, payload: unknown) => listeners.dispatch(event, payload);
  const answers = sampleAnswers(emit);
  const delay = options.delay ?? 60;
  const trackerDelay = options.trackerDelay ?? 120;

  return {
    kind: 'preview',
    label,
    invoke<T>(cmd: string, args: Record<string, unknown>) {
      const wait = cmd.startsWith('tracker_') || cmd === 'get_trackers' ? trackerDelay : delay;
      return new Promise<T>((resolve, reject) => {
        setTimeout(() => {
          try {
            const answer = answers[cmd];
            resolve((answer ? answer(args) : null) as T);
          } catch (error) {
            reject(callError(errorText(error)));
          }
        }, wait);
      });
    },
    listen<T>(event: string, fn: (payload: T) => void): Promise<Unlisten> {
      return listeners.listen(event, fn);
    },
    async emitTo(_to: WindowLabel, event: string, payload: unknown) {
      emit(event, payload);
    },
    assetUrl(path: string) {
      return path;
    },
  };
}
