package {
  [native(cls="XMLClass", instance="XMLObject")]
  public final dynamic class XML {
    [native] override AS3 function hasOwnProperty(p:* = undefined):Boolean;
    [native] AS3 function children():XMLList;
    public function XML(value:* = undefined);
  }

  [native(cls="XMLListClass", instance="XMLListObject")]
  public final dynamic class XMLList {
    [native] AS3 function length():int;
    public function XMLList(value:* = undefined);
  }

  [native(cls="QNameClass", instance="QNameObject")]
  public final class QName {
    [native] public function get localName():String;
    public function QName(namespace:* = undefined, name:* = undefined);
  }
}
