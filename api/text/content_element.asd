// The content elements of sprax.text.engine: the tree of text, graphics and
// groups that a text block lays out. ContentElement is abstract; its
// natives and those of the three element kinds live on
// zemplar::ContentElementObject and its subclasses
// (content_element_objects.cpp), the constructors and getElementIndex are
// compiled (content_element_compiled.cpp).

package sprax.text.engine {

import sprax.display.DisplayObject;
import sprax.events.EventDispatcher;

[native(cls="ContentElementClass", instance="ContentElementObject")]
public class ContentElement {
    public static const GRAPHIC_ELEMENT:uint = 0xFDEF;

    public var userData:*;

    public function ContentElement(elementFormat:ElementFormat = null, eventMirror:EventDispatcher = null,
                                   textRotation:String = "rotate0");

    // The block whose content tree holds the element (a TextBlock), or null.
    [native] public function get textBlock():TextBlock;
    [native] public function get textBlockBeginIndex():int;
    [native] public function get elementFormat():ElementFormat;
    [native] public function set elementFormat(value:ElementFormat):void;
    [native] public function get eventMirror():EventDispatcher;
    [native] public function set eventMirror(value:EventDispatcher):void;
    [native] public function get groupElement():GroupElement;
    [native] public function get rawText():String;
    [native] public function get text():String;
    [native] public function get textRotation():String;
    [native] public function set textRotation(value:String):void;
}

[native(cls="TextElementClass", instance="TextElementObject")]
public final class TextElement extends ContentElement {
    public function TextElement(text:String = null, elementFormat:ElementFormat = null,
                                eventMirror:EventDispatcher = null, textRotation:String = "rotate0");

    [native] public function set text(value:String):void;
    [native] public function replaceText(beginIndex:int, endIndex:int, newText:String):void;
}

[native(cls="GraphicElementClass", instance="GraphicElementObject")]
public final class GraphicElement extends ContentElement {
    public function GraphicElement(graphic:DisplayObject = null, elementWidth:Number = 15.0,
                                   elementHeight:Number = 15.0, elementFormat:ElementFormat = null,
                                   eventMirror:EventDispatcher = null, textRotation:String = "rotate0");

    [native] public function get graphic():DisplayObject;
    [native] public function set graphic(value:DisplayObject):void;
    [native] public function get elementHeight():Number;
    [native] public function set elementHeight(value:Number):void;
    [native] public function get elementWidth():Number;
    [native] public function set elementWidth(value:Number):void;
}

[native(cls="GroupElementClass", instance="GroupElementObject")]
public final class GroupElement extends ContentElement {
    public function GroupElement(elements:Vector.<ContentElement> = null, elementFormat:ElementFormat = null,
                                 eventMirror:EventDispatcher = null, textRotation:String = "rotate0");

    [native] public function get elementCount():int;
    [native] public function getElementAt(index:int):ContentElement;
    [native] public function getElementAtCharIndex(charIndex:int):ContentElement;
    public function getElementIndex(element:ContentElement):int;
    [native] public function setElements(value:Vector.<ContentElement>):void;
    [native] public function replaceElements(beginIndex:int, endIndex:int,
                                             newElements:Vector.<ContentElement>):Vector.<ContentElement>;
    [native] public function groupElements(beginIndex:int, endIndex:int):GroupElement;
    [native] public function ungroupElements(groupIndex:int):void;
    [native] public function mergeTextElements(beginIndex:int, endIndex:int):TextElement;
    [native] public function splitTextElement(elementIndex:int, splitIndex:int):TextElement;
}

}
