import { MODEL_SUGGESTIONS } from '../commands/settings';
import { FieldGroup, FieldLabel, Input } from './settingsStyles';
import { HintText } from './HintText';

export interface ModelFieldProps {
  provider: keyof typeof MODEL_SUGGESTIONS;
  value: string;
  onChange(value: string): void;
}

/** A free-form model id with the provider's suggestions. */
export function ModelField({ provider, value, onChange }: ModelFieldProps) {
  const suggestions = MODEL_SUGGESTIONS[provider];
  const listId = `models-${provider}`;
  return (
    <FieldGroup>
      <FieldLabel htmlFor={`model-input-${provider}`}>Model</FieldLabel>
      <Input
        id={`model-input-${provider}`}
        list={listId}
        spellCheck={false}
        autoComplete="off"
        placeholder={suggestions[0]}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
      <datalist id={listId}>
        {suggestions.map((s) => (
          <option key={s} value={s} />
        ))}
      </datalist>
      <HintText>
        {`Leave blank to use the app's built-in default (${suggestions[0]}). Free-form — type any model id the provider supports, useful when new models ship.`}
      </HintText>
    </FieldGroup>
  );
}
