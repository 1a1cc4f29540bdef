import type { ReactNode } from 'react';
import { Eye, EyeOff } from 'lucide-react';
import * as S from './settingsStyles';
import { HintText } from './HintText';

export interface SecretFieldProps {
  label: string;
  value: string;
  placeholder: string;
  disabled: boolean;
  revealed: boolean;
  onChange(value: string): void;
  onToggleReveal(): void;
  hint: ReactNode;
}

/** A credential input: masked unless revealed, never offered to the browser's autofill. */
export function SecretField(p: SecretFieldProps) {
  return (
    <S.FieldGroup>
      <S.FieldLabel>{p.label}</S.FieldLabel>
      <S.FieldRow>
        <S.Input
          aria-label={p.label}
          type={p.revealed ? 'text' : 'password'}
          autoComplete="off"
          spellCheck={false}
          placeholder={p.placeholder}
          disabled={p.disabled}
          value={p.value}
          onChange={(e) => p.onChange(e.target.value)}
        />
        <S.RevealBtn type="button" title={p.revealed ? 'Hide' : 'Show'} onClick={p.onToggleReveal}>
          {p.revealed ? <EyeOff size={12} /> : <Eye size={12} />}
        </S.RevealBtn>
      </S.FieldRow>
      <HintText>{p.hint}</HintText>
    </S.FieldGroup>
  );
}
