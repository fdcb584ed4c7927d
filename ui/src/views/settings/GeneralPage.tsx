// GeneralPage: alerts, launch at login and the code editor.
import { useState } from 'react';
import { alertSettingsChanged } from '../../store/boardAlerts';
import { osFromUserAgent } from '../../rules/display';
import { launchLine } from '../../rules/settings';
import { load, save } from '../../store/storage';
import { EditorSettings } from '../EditorSettings';
import { type SettingsContext, Toggle } from './settingsParts';

export function GeneralPage(c: SettingsContext) {
  const os = osFromUserAgent(navigator.userAgent);
  const [alerts, setAlerts] = useState(() => load('alerts'));
  const change = (next: typeof alerts) => {
    setAlerts(next);
    save('alerts', next);
    alertSettingsChanged();
  };
  const launch = async (on: boolean) => {
    await c.settings.setAutostart(on, c.say);
  };
  return (
    <>
      <section className="settings-section" aria-labelledby="alerts-head">
        <h3 className="group-head" id="alerts-head">Alerts</h3>
        {os !== 'windows' && (
          <Toggle label="Number on the icon" line={`How many tasks need you, next to the ${os === 'mac' ? 'menu bar' : 'tray'} icon`}
            checked={alerts.badge} onChange={(badge) => change({ ...alerts, badge })} />
        )}
        <Toggle label="Notifications" line="A plan is ready, a run failed or finished, while this window is not in front"
          checked={alerts.notify} onChange={(notify) => change({ ...alerts, notify })} />
      </section>
      <section className="settings-section" aria-labelledby="launch-head">
        <h3 className="group-head" id="launch-head">Startup</h3>
        {/* Until the state is known the switch waits quietly rather than claiming it is missing. */}
        <Toggle label="Launch at login" line={c.autostart === undefined ? 'Reading the login setting…' : c.autostart === null ? 'Not available in this build' : launchLine(os)}
          checked={c.autostart === true} disabled={c.autostart == null} onChange={(on) => void launch(on)} />
      </section>
      <EditorSettings onError={(t) => c.say(t, 'error')} />
    </>
  );
}
